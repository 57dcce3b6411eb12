#pragma once
// The self-update's downloads and unpacking live in a module of their own, loaded the first time
// an update needs them: the HTTPS and archive libraries behind them (TLS, Kerberos, LDAP, SSH,
// compressors) would otherwise be mapped and initialised at every start, before the first frame.
// `fetch_text`, `fetch_file` and `unpack_zip` (fetch.h, unpack.h) call through it; without the
// module they fail with "Update-Modul fehlt" and the game plays on.
#include <string>

#include "update/fetch.h"
#include "update/unpack.h"

namespace mv {

// What the module hands over. A module from another build is refused: the layouts of the
// structures passed across are only known to match within one build.
struct TransferApi {
    int abi = 0;
    const char* build = "";
    FetchResult (*fetch_text)(const std::string& url, const FetchOptions& opt, std::string& out) = nullptr;
    FetchResult (*fetch_file)(const std::string& url, const FetchOptions& opt, const std::string& path) = nullptr;
    std::string (*unpack_zip)(const std::string& archive, const std::string& dest, const UnpackLimits& limits) = nullptr;
};
inline constexpr int TRANSFER_ABI = 1;
inline constexpr const char* TRANSFER_MODULE_NAME = "morvath-transfer.so";
inline constexpr const char* TRANSFER_ENTRY = "morvath_transfer_api";

// The module beside the program (the build and portable folders), or in ../lib/games/morvath/
// from it (installed from the package).
// Loaded once; nullptr (and one line on stderr) when it is missing or from another build.
const TransferApi* transfer_api();

// Loads the module from `path` instead (tests, whose programs live elsewhere). "" or the error.
std::string use_transfer_module(const std::string& path);

}  // namespace mv
