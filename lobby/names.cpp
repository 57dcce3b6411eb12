#include "lobby/names.h"

#include <memory>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include "lobby/input.h"
#include "net/name_text.h"

namespace mv {

namespace {

constexpr int MAX_MARKS_PER_LETTER = 2;
constexpr int MAX_MARKS_IN_CHAT = 3;

struct SpoofCloser {
    void operator()(USpoofChecker* sc) const { uspoof_close(sc); }
};
using Spoof = std::unique_ptr<USpoofChecker, SpoofCloser>;

// Latin may mix with one other script, but not with Cyrillic or Greek, whose look-alikes are the
// classic disguise; invisible and mixed-number tricks are refused too.
Spoof spoof_checker() {
    UErrorCode st = U_ZERO_ERROR;
    Spoof sc(uspoof_open(&st));
    if (U_FAILURE(st)) return nullptr;
    uspoof_setChecks(sc.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &st);
    uspoof_setRestrictionLevel(sc.get(), USPOOF_MODERATELY_RESTRICTIVE);
    return U_FAILURE(st) ? nullptr : std::move(sc);
}

std::string to_utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool is_mark(UChar32 c) { return char_is_mark(static_cast<char32_t>(c)); }
// Never part of a name, and dropped from chat.
bool hides(UChar32 c) { return char_hides(static_cast<char32_t>(c)); }
bool looks_blank(UChar32 c) { return char_looks_blank(static_cast<char32_t>(c)); }

}  // namespace

std::optional<std::string> normalize_name(std::string_view typed) {
    if (!utf8_valid(typed)) return std::nullopt;
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(st);
    if (U_FAILURE(st)) return std::nullopt;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    icu::UnicodeString n = nfkc->normalize(u, st);
    if (U_FAILURE(st)) return std::nullopt;
    return to_utf8(n);
}

std::optional<NameProblem> name_problem(std::string_view name) {
    if (!utf8_valid(name)) return NameProblem::characters;
    std::size_t len = utf8_length(name);
    if (len < NICK_MIN || len > NICK_MAX) return NameProblem::length;
    int32_t n = static_cast<int32_t>(name.size());
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    int marks = 0;
    bool first = true;
    UChar32 prev = 0;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        bool last = i >= n;
        if (c < 0 || hides(c)) return NameProblem::characters;
        if (is_mark(c)) {
            if (first || ++marks > MAX_MARKS_PER_LETTER) return NameProblem::marks;
            continue;
        }
        marks = 0;
        bool ok = u_isalpha(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER || c == '-' || c == '_' || c == '.' ||
                  (c == ' ' && !first && !last && prev != ' ');
        // Hangul fillers and similar are letters by category but show nothing; hides() caught
        // them above. What is left here is visible.
        if (!ok) return NameProblem::characters;
        first = false;
        prev = c;
    }
    Spoof sc = spoof_checker();
    if (!sc) return NameProblem::characters;
    UErrorCode st = U_ZERO_ERROR;
    int32_t failed = uspoof_checkUTF8(sc.get(), name.data(), n, nullptr, &st);
    if (U_FAILURE(st)) return NameProblem::characters;
    if (failed & USPOOF_INVISIBLE) return NameProblem::marks;
    if (failed) return NameProblem::mixed_scripts;
    return std::nullopt;
}

std::string name_skeleton(std::string_view name) {
    Spoof sc = spoof_checker();
    // What shows nothing is no part of how a name looks (old names may still hold some).
    icu::UnicodeString u;
    for (int32_t i = 0, n = static_cast<int32_t>(name.size()); i < n;) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(name.data()), i, n, c);
        if (c >= 0 && !hides(c)) u.append(c);
    }
    if (!sc) return to_utf8(u.foldCase());
    UErrorCode st = U_ZERO_ERROR;
    // Skeleton, fold, skeleton: "I" and "l" meet before folding turns the one into "i", and
    // capitals meet their small letters after it.
    icu::UnicodeString a, b;
    uspoof_getSkeletonUnicodeString(sc.get(), 0, u, a, &st);
    a.foldCase();
    uspoof_getSkeletonUnicodeString(sc.get(), 0, a, b, &st);
    if (U_FAILURE(st)) return to_utf8(u.foldCase());
    return to_utf8(b);
}

std::string clean_chat(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    int32_t n = static_cast<int32_t>(body.size());
    const auto* s = reinterpret_cast<const uint8_t*>(body.data());
    int marks = 0;
    bool base = false;  // a visible character that marks may sit on came last
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) continue;  // invalid UTF-8
        if (hides(c)) continue;
        if (u_charType(c) == U_CONTROL_CHAR || c == 0x2028 || c == 0x2029) {
            out += ' ';
            marks = 0;
            base = false;
            continue;
        }
        if (is_mark(c)) {
            // A mark with nothing under it shows as nothing, or as a smudge on the bubble.
            if (!base || ++marks > MAX_MARKS_IN_CHAT) continue;
        } else {
            marks = 0;
            base = !looks_blank(c);
        }
        char buf[4];
        int32_t k = 0;
        U8_APPEND_UNSAFE(buf, k, c);
        out.append(buf, static_cast<std::size_t>(k));
    }
    // Blanks of any kind at either end go; a body of nothing but blanks is empty.
    std::size_t a = 0, b = out.size();
    auto blank_at = [&](std::size_t pos, std::size_t& len, bool backwards) {
        int32_t idx = static_cast<int32_t>(pos);
        UChar32 c;
        const auto* p = reinterpret_cast<const uint8_t*>(out.data());
        if (backwards) {
            U8_PREV(p, 0, idx, c);
            len = pos - static_cast<std::size_t>(idx);
        } else {
            U8_NEXT(p, idx, static_cast<int32_t>(out.size()), c);
            len = static_cast<std::size_t>(idx) - pos;
        }
        return c >= 0 && looks_blank(c);
    };
    std::size_t len = 0;
    while (a < b && blank_at(a, len, false)) a += len;
    while (b > a && blank_at(b, len, true)) b -= len;
    return out.substr(a, b - a);
}

}  // namespace mv
