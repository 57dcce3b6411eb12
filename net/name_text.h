#pragma once
// How a player's name is judged by what it shows: the lobby refuses nicks with characters that
// hide, reorder or pad text, and the game server neutralises the names of direct connections by
// the same classes before it prints or forwards them.
#include <cstddef>
#include <string>
#include <string_view>

namespace mv {

// Shows nothing or changes how the rest shows: format characters (zero-width characters,
// direction overrides, byte-order marks, soft hyphens), default-ignorable fillers, bidi controls.
bool char_hides(char32_t c);
// Blanks, and characters drawn as blanks though they are not spaces (the empty Braille pattern).
bool char_looks_blank(char32_t c);
// A combining mark.
bool char_is_mark(char32_t c);

// A name fit to print and forward: in NFKC, holding only what a lobby nick may hold (letters,
// digits, "-", "_", ".", at most two marks on a letter, single blanks between words), at most
// `max_chars` code points. Empty when nothing is left.
std::string neutral_name(std::string_view typed, std::size_t max_chars);

}  // namespace mv
