// The update service's manifest, as the check on the title screen reads its body.
#include "fuzz/fuzz.h"
#include "update/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<int> build = mv::parse_manifest_build(fuzz::bytes(data, size));
    fuzz::expect(!build || (*build >= 0 && *build <= 999999999), "an announced build is a sane number");
    return 0;
}
