#pragma once
// Hit feedback: particle bursts, floating texts, camera shake and hitstop.
#include <string>

namespace mv {

void burst(double x, double y, double z, const std::string& hexcol, int n = 12, double spd = 5.0);
void floater(double x, double y, double z, const std::string& text, const std::string& hexcol = "#ffffff");
void shake(float amp = 0.5f);
void hitstop(double dur = 0.06);
// Ages particles and floating texts.
void update_fx(double dt);
void update_debris(double dt);

}  // namespace mv
