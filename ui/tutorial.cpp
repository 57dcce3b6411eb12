#include "ui/tutorial.h"

namespace mv {

// The tutorial arrives with its own feature; until then every run starts on level 1.
bool tutorial_active() { return false; }
bool tutorial_done_before() { return true; }
void start_tutorial() {}
void finish_tutorial(const std::string&) {}
void update_tutorial() {}

}  // namespace mv
