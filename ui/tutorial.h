#pragma once
// The guided first run.
namespace mv {

bool tutorial_active();
bool tutorial_done_before();
void start_tutorial();
void finish_tutorial();
void update_tutorial();

}  // namespace mv
