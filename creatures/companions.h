#pragma once
// Freed prisoners that follow and fight beside the first player, and the bats.
#include <array>
#include <string_view>

namespace mv {

struct Monster;

inline constexpr std::array<std::string_view, 7> COMP_LINES = {
    "Danke nochmal f\u00fcr die Rettung!",
    "Diese Gruft frisst Menschen \u2026 pass auf dich auf.",
    "Ich decke deinen R\u00fccken.",
    "Hinter dir! \u2026 war nur ein Scherz. Entschuldige.",
    "Wenn wir hier rauskommen, geb ich einen aus.",
    "Hast du das auch geh\u00f6rt?",
    "Der Vardek soll auf Ebene 10 hausen. Wir schaffen das.",
};

// A joined companion carried over from the last level, with `hp_carried` + 10 hit points.
void spawn_companion(double x, double z, int hp_carried);
// A prisoner turns toward the first player and sits; a joined companion fights the nearest
// creature or follows the first player, and keeps the player's `companion_hp` current.
void update_companion(Monster& m, double dt);
// A bat's frame: hanging, dropping, circling and diving. Always handles the bat (true).
bool update_bat(Monster& m, double dt);
// A word from a joined companion in the log.
void talk_companion(Monster& c);

}  // namespace mv
