#pragma once
// The guided first run.
#include <string>

#include "core/run.h"

namespace mv {

bool tutorial_active();
bool tutorial_done_before();
void start_tutorial();
// Ends the tutorial, logs `text` and starts level 1.
void finish_tutorial(const std::string& text = "Tutorial abgeschlossen \u2014 hinab in die Gruft!");
void update_tutorial();

}  // namespace mv
