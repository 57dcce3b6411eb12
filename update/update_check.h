#pragma once
// The background check for a newer build.
namespace mv {

// True once: the check has finished, found a newer build and its notice was not shown yet.
bool take_update_notice();
// Starts the background check (once per showing of the title).
void check_update();

}  // namespace mv
