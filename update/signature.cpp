/*
 * Parses an announced build number and a public key, verifies a signature file with that key, and
 * hashes files. Verification reads the text line by line through one shared position, checks the
 * signature over the leading lines, and only then compares archive name and build with the
 * caller's values. The signed hash is checked for form and handed back, so matching it against
 * sha256_file is up to the caller. The functions that use libsodium call sodium_once first.
 */
#include "update/signature.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace mv {

namespace {

void sodium_once() {
    static std::once_flag once;
    // A failed start leaves every check failing, which is the safe side.
    std::call_once(once, [] {
        if (sodium_init() < 0) return;
    });
}

bool is_digits(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;  // keeps every value within an int
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_lower_hex(const std::string& s, size_t len) {
    if (s.size() != len) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "key value\n" at `pos`; the value runs to the line feed and must not be empty.
bool take_line(const std::string& text, size_t& pos, const std::string& key, std::string& value, bool last) {
    // For "build 42\n" at 0 the head takes six characters, so the value starts at 6, the line feed
    // is at 8 and pos becomes 9, where the next key must begin.
    std::string head = key + " ";
    if (text.compare(pos, head.size(), head) != 0) return false;
    size_t start = pos + head.size();
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
        if (!last) return false;
        nl = text.size();  // the last line may lack its line feed
    }
    value = text.substr(start, nl - start);
    pos = nl < text.size() ? nl + 1 : nl;
    return !value.empty();
}

}  // namespace

std::optional<int> parse_manifest_build(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto it = j.find("build");
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    std::int64_t v = it->get<std::int64_t>();
    // Checked before the cast to int; an unsigned number beyond the signed 64-bit range wraps to a
    // negative value and is refused here too.
    if (v < 0 || v > 999999999) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<PublicKey> parse_public_key(const std::string& hex) {
    sodium_once();
    PublicKey key{};
    size_t len = 0;
    if (hex.size() != 64) return std::nullopt;
    if (sodium_hex2bin(key.data(), key.size(), hex.c_str(), hex.size(), nullptr, &len, nullptr) != 0 ||
        len != key.size())
        return std::nullopt;
    return key;
}

std::optional<SignedRelease> verify_signature_file(const std::string& text, const PublicKey& key,
                                                   const std::string& archive, int announced, int running,
                                                   std::string& error) {
    sodium_once();
    SignedRelease rel;
    std::string build, b64;
    size_t pos = 0;
    if (!take_line(text, pos, "build", build, false) || !take_line(text, pos, "archive", rel.archive, false) ||
        !take_line(text, pos, "sha256", rel.sha256, false)) {
        error = "Signaturdatei unlesbar";
        return std::nullopt;
    }
    // Taken after the third line feed and before the signature line moves pos on: exactly these
    // bytes were signed, and one more or fewer would fail a good signature.
    size_t signed_len = pos;
    // Text after the signature line leaves pos short of the end and is refused; is_digits also
    // keeps std::stoi below from throwing.
    if (!take_line(text, pos, "signature", b64, true) || pos != text.size() || !is_digits(build) ||
        !is_lower_hex(rel.sha256, 64)) {
        error = "Signaturdatei unlesbar";
        return std::nullopt;
    }
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    size_t sig_len = 0;
    const char* b64_end = nullptr;
    // With no characters ignored, the Base64 must decode to exactly 64 bytes and be used up
    // entirely.
    if (sodium_base642bin(sig.data(), sig.size(), b64.c_str(), b64.size(), nullptr, &sig_len, &b64_end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sig_len != sig.size() || b64_end != b64.c_str() + b64.size()) {
        error = "Signatur unlesbar";
        return std::nullopt;
    }
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(text.data()), signed_len,
                                    key.data()) != 0) {
        error = "Signatur ung\u00fcltig";
        return std::nullopt;
    }
    // Only now are the signed values worth comparing: an old signed archive must not pass as new.
    rel.build = std::stoi(build);
    if (rel.archive != archive) {
        error = "Signatur gilt f\u00fcr ein anderes Archiv";
        return std::nullopt;
    }
    if (rel.build != announced) {
        error = "signierter Build passt nicht";
        return std::nullopt;
    }
    // With 42 running, a correctly signed and announced 42 still ends here, so neither a reinstall
    // nor a downgrade passes.
    if (rel.build <= running) {
        error = "signierter Build ist nicht neuer";
        return std::nullopt;
    }
    return rel;
}

std::string sha256_file(const std::string& path) {
    sodium_once();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    std::vector<unsigned char> buf(1 << 16);
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) crypto_hash_sha256_update(&st, buf.data(), n);
    // fread returns 0 at the end and on an error alike. ferror tells them apart, and has to be
    // asked while the file is still open.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return "";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace mv
