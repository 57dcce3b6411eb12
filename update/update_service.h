#pragma once
// The update service a release build asks, fixed when the build is configured.
namespace mv {
extern const char* const UPDATE_URL;     // "https://host[:port]" without the trailing "/"; "" for no check
extern const char* const UPDATE_PUBKEY;  // Ed25519 public key of the release signatures, 64 hex digits
}
