// The saved login as the online screens read it: any file gives a login that, written back, reads
// as the same.
#include "fuzz/fuzz.h"
#include "net/login_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const mv::SavedLogin got = mv::read_login(fuzz::scratch_file("login.json", fuzz::bytes(data, size)));
    // Writing syncs to disk; an empty login says nothing a written one could get wrong.
    if (got.nick.empty() && got.token.empty() && got.server.empty()) return 0;
    const std::string again_path = (fuzz::scratch() / "again.json").string();
    mv::write_login(again_path, got);
    const mv::SavedLogin again = mv::read_login(again_path);
    fuzz::expect(again.nick == got.nick && again.token == got.token && again.server == got.server,
                 "a written login reads back as written");
    return 0;
}
