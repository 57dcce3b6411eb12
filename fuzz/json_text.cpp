// JSON text as every file and message is read, and the one exact form the settings are written
// in: whatever reads must write, and what is written must read back as the same value.
#include "base/json_text.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<mv::Json> v = mv::parse_json(fuzz::bytes(data, size));
    if (!v) return 0;
    const std::string text = mv::json_text(*v);
    const std::optional<mv::Json> again = mv::parse_json(text);
    fuzz::expect(again.has_value(), "written JSON text reads back");
    fuzz::expect(*again == *v, "written JSON text reads back as the same value");
    fuzz::expect(mv::json_text(*again) == text, "written JSON text is written the same again");
    return 0;
}
