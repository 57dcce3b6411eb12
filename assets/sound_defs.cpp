/*
 * Holds the recipes of the sound effects as plain data: each entry pairs a name with tone and
 * noise events, which start at their own delays and are added together. Nothing is rendered here;
 * init_sounds walks the table from top to bottom at start-up, and _synth_events turns a recipe
 * into samples when its file has to be made. Noise draws from the random stream, so moving an
 * entry changes which numbers the later noises get. The wind loop has its own generator and no
 * entry.
 */
#include "assets/sounds.h"

namespace mv {
namespace {

SoundEvent tone(Wave w, double f0, double f1, double d, double vol, double at = 0.0) {
    // Positional, so the values must follow SoundEvent's field order. Five of them are doubles,
    // and a swapped pair would still compile.
    return {EventKind::tone, f0, f1, d, w, vol, at};
}
// The zero pitches and Wave::none are filler: the noise branch of _synth_events reads neither.
SoundEvent noise(double d, double vol, double at = 0.0) { return {EventKind::noise, 0, 0, d, Wave::none, vol, at}; }

constexpr Wave SINE = Wave::sine, SQUARE = Wave::square, SAW = Wave::saw, TRI = Wave::tri;

}  // namespace

// tone(wave, f0, f1, seconds, volume, delay); noise(seconds, volume, delay)
const std::vector<SoundDef> SOUND_DEFS = {
    {"swing", {noise(0.1, 0.3)}},
    {"hit", {tone(SQUARE, 150, 55, 0.12, 0.5), noise(0.06, 0.3)}},
    {"clack", {tone(SQUARE, 900, 300, 0.06, 0.4), tone(SQUARE, 600, 200, 0.08, 0.3, 0.05)}},
    {"kill", {tone(SAW, 300, 40, 0.3, 0.4)}},
    {"hurt", {tone(SAW, 110, 60, 0.25, 0.55)}},
    {"pickup", {tone(SQUARE, 880, 1320, 0.09, 0.25)}},
    {"gold", {tone(SQUARE, 1200, 1600, 0.06, 0.22), tone(SQUARE, 1500, 2000, 0.06, 0.2, 0.07)}},
    {"eat", {tone(SQUARE, 300, 200, 0.08, 0.3), tone(SQUARE, 260, 180, 0.08, 0.3, 0.12)}},
    {"drink",
     {tone(SINE, 400, 700, 0.07, 0.35), tone(SINE, 500, 900, 0.07, 0.35, 0.09), tone(SINE, 650, 1100, 0.07, 0.35, 0.18)}},
    {"fire", {tone(SAW, 600, 120, 0.25, 0.35), noise(0.15, 0.15)}},
    {"nova", {tone(SAW, 400, 50, 0.5, 0.5), noise(0.4, 0.4), tone(SQUARE, 200, 30, 0.6, 0.3, 0.05)}},
    {"lvl",
     {tone(SQUARE, 523, 523, 0.13, 0.3), tone(SQUARE, 659, 659, 0.13, 0.3, 0.09), tone(SQUARE, 784, 784, 0.13, 0.3, 0.18),
      tone(SQUARE, 1047, 1047, 0.13, 0.3, 0.27)}},
    {"stairs", {tone(TRI, 420, 140, 0.5, 0.4)}},
    {"schrei",
     {tone(SAW, 700, 1500, 0.55, 0.55), tone(SAW, 990, 2140, 0.55, 0.4, 0.02), tone(SQUARE, 1480, 620, 0.35, 0.35, 0.5),
      noise(0.5, 0.35), noise(0.3, 0.3, 0.45)}},
    {"schrei_nah",
     {tone(SAW, 680, 1600, 0.85, 0.9), tone(SAW, 1015, 2280, 0.85, 0.8, 0.015), tone(SQUARE, 1370, 910, 0.85, 0.6, 0.03),
      tone(SAW, 150, 70, 0.9, 0.7), tone(SQUARE, 1700, 520, 0.45, 0.6, 0.7), noise(0.85, 0.7), noise(0.5, 0.6, 0.55)}},
    {"roar", {tone(SAW, 90, 55, 0.7, 0.7), tone(SAW, 140, 70, 0.7, 0.4, 0.05)}},
    {"alert", {tone(SAW, 300, 140, 0.15, 0.3)}},
    {"boss", {tone(SAW, 70, 50, 1.2, 0.6), tone(SQUARE, 110, 60, 1.2, 0.3, 0.1)}},
    {"win",
     {tone(TRI, 523, 523, 0.22, 0.35), tone(TRI, 659, 659, 0.22, 0.35, 0.14), tone(TRI, 784, 784, 0.22, 0.35, 0.28),
      tone(TRI, 1047, 1047, 0.22, 0.35, 0.42), tone(TRI, 1319, 1319, 0.22, 0.35, 0.56)}},
    {"step", {noise(0.05, 0.08)}},
    {"crit", {tone(SQUARE, 300, 90, 0.14, 0.5), tone(SQUARE, 1400, 600, 0.1, 0.25, 0.02), noise(0.08, 0.35)}},
    {"equip", {tone(SQUARE, 700, 1100, 0.06, 0.2), tone(SQUARE, 500, 300, 0.1, 0.15, 0.05)}},
    {"windup", {tone(SAW, 180, 240, 0.12, 0.14)}},
    {"splat", {noise(0.14, 0.45), tone(SINE, 220, 70, 0.16, 0.4, 0.01), noise(0.08, 0.25, 0.08)}},
    {"tuer", {tone(SAW, 90, 150, 0.35, 0.18), noise(0.05, 0.1, 0.3)}},
    {"hebel", {tone(SQUARE, 500, 300, 0.05, 0.3), tone(SQUARE, 380, 200, 0.06, 0.3, 0.07)}},
    {"gitter", {noise(0.5, 0.3), tone(SAW, 65, 50, 0.7, 0.4), tone(SQUARE, 110, 80, 0.5, 0.15, 0.1)}},
    {"smash", {noise(0.28, 0.55), tone(SAW, 180, 55, 0.25, 0.4), tone(SQUARE, 900, 300, 0.08, 0.2, 0.02)}},
    {"twang", {tone(SAW, 320, 90, 0.12, 0.35), noise(0.06, 0.2)}},
    {"truhe",
     {tone(SAW, 120, 180, 0.2, 0.2), tone(SQUARE, 900, 1400, 0.08, 0.2, 0.22), tone(SQUARE, 1200, 1800, 0.08, 0.18, 0.32)}},
};

// A linear scan with exact, case-sensitive comparison; of two equal names the first would win. The
// pointer leads into the constant table, so the caller must not free it. An unknown name gives
// nullptr.
const SoundDef* find_sound_def(std::string_view name) {
    // By reference, because the address returned must be that of the table's element; a copy would
    // die with the loop step.
    for (const auto& def : SOUND_DEFS)
        if (def.name == name) return &def;
    return nullptr;
}

}  // namespace mv
