// The settings file as the game loads it at start: any file leaves settings the game can save,
// and the saved file loads back as the same settings.
#include "core/settings.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mv::SETTINGS = mv::Settings{};
    mv::load_settings(fuzz::scratch_file("settings.json", fuzz::bytes(data, size)));
    const std::string saved = mv::settings_json(mv::SETTINGS);
    mv::SETTINGS = mv::Settings{};
    mv::load_settings(fuzz::scratch_file("saved.json", saved));
    fuzz::expect(mv::settings_json(mv::SETTINGS) == saved, "saved settings load back as saved");
    return 0;
}
