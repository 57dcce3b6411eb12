#pragma once
// Build information fixed when the build is configured.
namespace mv {
extern const int BUILD;             // commit count, 0 without a repository
extern const char* const GITHASH;   // short commit hash, "dev" without a repository
extern const char* const SOURCE_DIR;  // where the sources were configured from
extern const bool PACKAGED;         // a release build with baked values
}
