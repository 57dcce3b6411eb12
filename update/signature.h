#pragma once
// What the update service publishes and how it is checked. The manifest only announces a build;
// the signature file beside each archive is what makes an archive trustworthy:
//
//   build N\n
//   archive NAME\n
//   sha256 HEX\n            (64 lower-case hex digits)
//   signature B64\n         (standard Base64 of the 64-byte Ed25519 signature)
//
// The signature covers the exact bytes of the first three lines, line feeds included.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mv {

using PublicKey = std::array<std::uint8_t, 32>;

// The manifest's integer "build"; nothing when it is missing, not an integer or not JSON.
std::optional<int> parse_manifest_build(const std::string& text);

// 64 hex digits (either case) as a key; nothing for anything else.
std::optional<PublicKey> parse_public_key(const std::string& hex);

struct SignedRelease {
    int build = 0;
    std::string archive;
    std::string sha256;  // 64 lower-case hex digits
};

// Checks the signature file against the key and what the program expects of it: the archive
// name, the build the manifest announced, a build newer than the running one. Returns the signed
// release, or nothing with `error` set.
std::optional<SignedRelease> verify_signature_file(const std::string& text, const PublicKey& key,
                                                   const std::string& archive, int announced, int running,
                                                   std::string& error);

// The SHA-256 of a file in lower-case hex; "" when it cannot be read.
std::string sha256_file(const std::string& path);

}  // namespace mv
