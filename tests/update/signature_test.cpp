/*
 * Tests the checks that decide whether an announced build may be installed: reading the manifest,
 * verifying the signature file and parsing the public key. Texts are signed with keys made in the
 * test, then cut, reordered or recombined, and the verifier must give the matching message for
 * each. In the calls 127 stands for the installed build, while the announced one is 130 or, for
 * old releases, the signed build itself.
 */
#include <gtest/gtest.h>

#include "tests/update/release_fixture.h"
#include "update/signature.h"

using namespace mvtest;

namespace {

const char* const ZIP = "Morvath-Windows.zip";

// error is the exact message expected, and empty when ok is true.
struct SigCase {
    const char* label;
    std::string text;
    bool ok;
    const char* error;
};

}  // namespace

// Bad input has to come back as an empty optional, not as an exception. Text, fractions, booleans
// and negative numbers are not converted; 99999999999 is refused because it exceeds a 32-bit int,
// whose largest value is 2147483647.
TEST(UpdateManifest, ReadsOnlyAnIntegerBuild) {
    const struct {
        const char* text;
        std::optional<int> build;
    } cases[] = {
        {R"({"build": 130})", 130},
        {R"({"build": 130, "notes": "x"})", 130},
        {R"({"build": "130"})", std::nullopt},
        {R"({"build": 130.5})", std::nullopt},
        {R"({"build": true})", std::nullopt},
        {R"({"build": -4})", std::nullopt},
        {R"({"build": 99999999999})", std::nullopt},
        {R"({"version": "3.1"})", std::nullopt},
        {R"([130])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mv::parse_manifest_build(c.text), c.build) << c.text;
}

// The messages also show the order of the checks. Rows with an upper-case or short hash carry a
// signature that doesn't fit their text, yet expect the message for an unreadable file, so the
// form is checked before the signature. The rows for another archive and for build 129 are
// properly signed and fail on their content alone; 129 is newer than 127 but not the announced
// 130.
TEST(UpdateSignature, AcceptsOnlyASignedNewerMatchingRelease) {
    ReleaseKey key = make_release_key();
    ReleaseKey other = make_release_key();
    std::string zip = "zip bytes";
    std::string good = sign_release(key, 130, ZIP, zip);
    // Keeps the signature line with its line feed, ready to be put under other lines.
    std::string sig_line = good.substr(good.find("signature "));
    std::string hash = sha256_hex(zip);
    // A signature made for other lines, pasted under these.
    std::string foreign = sign_release(key, 131, ZIP, zip);
    // Made with the right key but over build 131, so it is a valid signature that must not pass
    // for the lines of 130.
    std::string foreign_sig = foreign.substr(foreign.find("signature "));

    const SigCase cases[] = {
        {"a good release", good, true, ""},
        {"no final line feed", good.substr(0, good.size() - 1), true, ""},
        {"signed by another key", sign_release(other, 130, ZIP, zip), false, "Signatur ung\u00fcltig"},
        {"build changed after signing", signed_lines(131, ZIP, hash) + sig_line, false, "Signatur ung\u00fcltig"},
        {"signature of other lines", signed_lines(130, ZIP, hash) + foreign_sig, false, "Signatur ung\u00fcltig"},
        {"the other platform's archive", sign_release(key, 130, "Morvath-macOS.zip", zip), false,
         "Signatur gilt f\u00fcr ein anderes Archiv"},
        {"a different build than announced", sign_release(key, 129, ZIP, zip), false, "signierter Build passt nicht"},
        {"empty", "", false, "Signaturdatei unlesbar"},
        {"lines out of order", "archive " + std::string(ZIP) + "\nbuild 130\nsha256 " + hash + "\n" + sig_line, false,
         "Signaturdatei unlesbar"},
        {"CR LF lines", "build 130\r\narchive " + std::string(ZIP) + "\r\nsha256 " + hash + "\r\n" + sig_line, false,
         "Signaturdatei unlesbar"},
        {"upper-case hash", signed_lines(130, ZIP, "ABCDEF" + hash.substr(6)) + sig_line, false, "Signaturdatei unlesbar"},
        {"short hash", signed_lines(130, ZIP, hash.substr(1)) + sig_line, false, "Signaturdatei unlesbar"},
        {"signed build not a number", signed_lines(130, ZIP, hash).replace(6, 3, "1e3") + sig_line, false,
         "Signaturdatei unlesbar"},
        {"a fifth line", good + "extra 1\n", false, "Signaturdatei unlesbar"},
        {"signature not Base64", signed_lines(130, ZIP, hash) + "signature ***\n", false, "Signatur unlesbar"},
        {"signature too short", signed_lines(130, ZIP, hash) + "signature AAAA\n", false, "Signatur unlesbar"},
        {"missing signature line", signed_lines(130, ZIP, hash), false, "Signaturdatei unlesbar"},
    };
    // Some rows are edited by position: in "build 130" the digits start at 6, so replace(6, 3,
    // "1e3") swaps just the number. "AAAA" is good Base64 but decodes to 3 bytes where a signature
    // has 64.
    for (const SigCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh for each row, so a message from the row before can't satisfy the comparison.
        std::string error;
        auto rel = mv::verify_signature_file(c.text, key.pk, ZIP, 130, 127, error);
        EXPECT_EQ(rel.has_value(), c.ok);
        EXPECT_EQ(error, c.error);
        // The values returned must be those from the signed lines, the hash included.
        if (rel) {
            EXPECT_EQ(rel->build, 130);
            EXPECT_EQ(rel->sha256, hash);
        }
    }
}

// The signed build is passed as the announced one too, so the two agree and only the comparison
// with 127 can refuse. 120 is older and 127 equal: the same build again is no update either.
TEST(UpdateSignature, AnOldSignedReleaseIsNoUpdate) {
    ReleaseKey key = make_release_key();
    // Genuinely signed, announced by a manifest that lies about it being new.
    for (int signed_build : {120, 127}) {
        std::string error;
        auto rel = mv::verify_signature_file(sign_release(key, signed_build, ZIP, "old"), key.pk, ZIP, signed_build, 127,
                                             error);
        EXPECT_FALSE(rel.has_value());
        EXPECT_EQ(error, "signierter Build ist nicht neuer");
    }
}

// 32 bytes are 64 digits. The bad values have none, 62 and 66, and the last has the right length
// but starts with letters that are not hexadecimal.
TEST(UpdateSignature, PublicKeyIsExactlyThirtyTwoHexBytes) {
    ReleaseKey key = make_release_key();
    EXPECT_EQ(mv::parse_public_key(key.pk_hex()), key.pk);
    for (std::string bad : {std::string(""), key.pk_hex().substr(2), key.pk_hex() + "00", "zz" + key.pk_hex().substr(2)})
        EXPECT_FALSE(mv::parse_public_key(bad).has_value()) << bad;
}
