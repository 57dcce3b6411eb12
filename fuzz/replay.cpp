// A recording as `--replay FILE` reads it: damaged, truncated and foreign files are refused with
// a reason, and a recording that is read writes back to a file that reads as the same run.
#include "core/replay_file.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::optional<mv::Replay> r = mv::decode_replay(fuzz::bytes(data, size), error);
    if (!r) {
        fuzz::expect(!error.empty(), "a refused recording says why");
        return 0;
    }
    const std::string file = mv::encode_replay(*r);
    const std::optional<mv::Replay> again = mv::decode_replay(file, error);
    fuzz::expect(again.has_value(), "a read recording written back reads again");
    fuzz::expect(mv::encode_replay(*again) == file, "a read recording written back reads as the same run");
    return 0;
}
