/*
 * Loads the update's shared library when it is first needed and passes downloads and unpacking on
 * to its function table. The wrappers ask `transfer_api`, which searches once and remembers the
 * outcome, found or not; `use_transfer_module` can settle it beforehand with a given path. The
 * mutex covers finding and loading only, so a long download runs outside it.
 */
#include "update/transfer_module.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace mv {

namespace {

const char* const MISSING = "Update-Modul fehlt";
std::mutex loaded_mutex;
// Guarded by `loaded_mutex` together with `tried`; null with `tried` set means the search failed
// and is not repeated.
const TransferApi* loaded = nullptr;
bool tried = false;

// Only an absolute path is ever handed to dlopen, so no search path or working folder can
// substitute another file.
std::string load_from(const fs::path& path, const TransferApi*& out) {
    if (!path.is_absolute()) return "kein absoluter Pfad";
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of an update;
    // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return why ? why : "dlopen";
    }
    // Never unloaded: a worker may still be inside it while the program ends.
    auto entry = reinterpret_cast<const TransferApi* (*)()>(dlsym(handle, TRANSFER_ENTRY));
    const TransferApi* api = entry ? entry() : nullptr;
    if (!api) return "kein Einstiegspunkt";
    // A null `build` is caught before strcmp and shows as "?" in the message.
    if (api->abi != TRANSFER_ABI || !api->build || std::strcmp(api->build, MORVATH_TRANSFER_BUILD) != 0)
        return std::string("aus einem anderen Build (") + (api->build ? api->build : "?") + ")";
    // Set only on success, so a refused module leaves the caller's earlier pointer in place.
    out = api;
    return "";
}

fs::path program_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::string use_transfer_module(const std::string& path) {
    std::lock_guard lock(loaded_mutex);
    tried = true;
    // A relative path is resolved against the working folder first, since `load_from` refuses it
    // otherwise.
    return load_from(fs::absolute(path), loaded);
}

const TransferApi* transfer_api() {
    std::lock_guard lock(loaded_mutex);
    if (tried) return loaded;
    tried = true;
    fs::path dir = program_dir();
    std::string why = dir.empty() ? "Programmordner unbekannt" : std::string(TRANSFER_MODULE_NAME) + " nicht gefunden";
    if (!dir.empty()) {
        for (const fs::path& path : {dir / TRANSFER_MODULE_NAME, dir / ".." / "lib" / "games" / "morvath" / TRANSFER_MODULE_NAME}) {
            std::error_code ec;
            if (!fs::exists(path, ec)) continue;
            why = load_from(path, loaded);
            // The first file that exists decides: if it is refused, the second place is not tried.
            break;
        }
    }
    if (!loaded) std::fprintf(stderr, "Morvath: Update-Modul nicht geladen: %s\n", why.c_str());
    return loaded;
}

FetchResult fetch_text(const std::string& url, const FetchOptions& opt, std::string& out) {
    out.clear();
    const TransferApi* api = transfer_api();
    return api ? api->fetch_text(url, opt, out) : FetchResult{false, MISSING};
}

FetchResult fetch_file(const std::string& url, const FetchOptions& opt, const std::string& path) {
    const TransferApi* api = transfer_api();
    return api ? api->fetch_file(url, opt, path) : FetchResult{false, MISSING};
}

std::string unpack_zip(const std::string& archive, const std::string& dest, const UnpackLimits& limits) {
    const TransferApi* api = transfer_api();
    return api ? api->unpack_zip(archive, dest, limits) : MISSING;
}

}  // namespace mv
