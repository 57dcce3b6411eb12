// The `.sig` file beside an update archive, checked as the download checks it. Most inputs fail
// the signature, so each is also checked once more with its first three lines signed by a key of
// the fuzzer's own: the checks behind the signature (archive, build) see fuzzed values too.
#include <sodium.h>

#include "fuzz/fuzz.h"
#include "update/signature.h"

namespace {

constexpr const char* ARCHIVE = "morvath-7-linux.zip";
constexpr int ANNOUNCED = 7, RUNNING = 5;

struct Keys {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    Keys() {
        if (sodium_init() < 0) std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES] = {7};
        crypto_sign_seed_keypair(pk, sk, seed);
    }
};

void check(const std::string& text, const mv::PublicKey& key) {
    std::string error;
    const std::optional<mv::SignedRelease> rel = mv::verify_signature_file(text, key, ARCHIVE, ANNOUNCED, RUNNING, error);
    fuzz::expect(rel.has_value() != !error.empty(), "a refused file says why, an accepted one does not");
    if (rel)
        fuzz::expect(rel->archive == ARCHIVE && rel->build == ANNOUNCED && rel->sha256.size() == 64,
                     "an accepted file names the archive and build expected");
}

// The text with a signature line for its first three lines, in place of the fourth line.
std::string resigned(const std::string& text, const Keys& keys) {
    size_t end = 0;
    for (int i = 0; i < 3; ++i) {
        end = text.find('\n', end);
        if (end == std::string::npos) return "";
        ++end;
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), end, keys.sk);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    const size_t rest = text.find('\n', end);
    return text.substr(0, end) + "signature " + b64 + (rest == std::string::npos ? "" : text.substr(rest));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    mv::PublicKey key{};
    std::copy(std::begin(keys.pk), std::end(keys.pk), key.begin());
    const std::string text = fuzz::bytes(data, size);
    check(text, key);
    const std::string signed_text = resigned(text, keys);
    if (!signed_text.empty()) check(signed_text, key);
    return 0;
}
