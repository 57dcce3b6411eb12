/*
 * Sorts code points into hidden, blank, mark and name characters by their Unicode properties and
 * builds a cleaned name from them. The text is normalized first and then walked once, carrying a
 * pending blank, whether a letter came last and its mark count from one character to the next.
 */
#include "net/name_text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mv {

namespace {

constexpr int MAX_MARKS_PER_LETTER = 2;

bool name_char(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_isalpha(u) || u_charType(u) == U_DECIMAL_DIGIT_NUMBER || c == U'-' || c == U'_' || c == U'.';
}

}  // namespace

bool char_hides(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_charType(u) == U_FORMAT_CHAR || u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(u, UCHAR_BIDI_CONTROL);
}

bool char_looks_blank(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    return u_isUWhiteSpace(u) || u_charType(u) == U_SPACE_SEPARATOR || c == 0x2800;
}

bool char_is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

std::string neutral_name(std::string_view typed, std::size_t max_chars) {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(st);
    if (U_FAILURE(st)) return "";
    // Invalid UTF-8 reads as replacement characters, which no name keeps.
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    // Normalizing comes before the sorting, so a full-width letter is judged and kept as its plain
    // form.
    icu::UnicodeString n = nfkc->normalize(in, st);
    if (U_FAILURE(st)) return "";
    icu::UnicodeString out;
    std::size_t chars = 0;
    int marks = 0;
    bool letter = false, blank = false;
    for (int32_t i = 0; i < n.length() && chars < max_chars; i = n.moveIndex32(i, 1)) {
        const auto c = static_cast<char32_t>(n.char32At(i));
        // Skipped without touching the state, so a hidden character between two marks does not
        // restart their count.
        if (char_hides(c)) continue;
        if (char_looks_blank(c)) {
            // Only remembered here: leading blanks vanish, a run becomes one, and a trailing blank
            // is never written.
            blank = chars > 0;
            letter = false;
            continue;
        }
        if (char_is_mark(c)) {
            if (letter && ++marks <= MAX_MARKS_PER_LETTER) out.append(static_cast<UChar32>(c));
            continue;
        }
        if (!name_char(c)) continue;
        // With `max_chars` 3, "ab c" has 2 characters kept when c comes; 2 + 1 < 3 fails, so the
        // result is "abc".
        if (blank && chars + 1 < max_chars) {
            out.append(static_cast<UChar32>(U' '));
            ++chars;
        }
        blank = false;
        out.append(static_cast<UChar32>(c));
        ++chars;
        letter = u_isalpha(static_cast<UChar32>(c));
        marks = 0;
    }
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace mv
