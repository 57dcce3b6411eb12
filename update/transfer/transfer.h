#pragma once
// The module's own implementations, named apart from the program's forwarding functions so a
// call inside the module can never bind to those.
#include "update/fetch.h"
#include "update/unpack.h"

namespace mv::transfer {

FetchResult fetch_text(const std::string& url, const FetchOptions& opt, std::string& out);
FetchResult fetch_file(const std::string& url, const FetchOptions& opt, const std::string& path);
std::string unpack_zip(const std::string& archive, const std::string& dest, const UnpackLimits& limits);

}  // namespace mv::transfer
