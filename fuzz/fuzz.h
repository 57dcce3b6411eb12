#pragma once
// What the fuzz targets share: a broken promise stops the program as a crash does (the fuzzer
// keeps the input), a scratch folder for the parsers that read files, and the split of one input
// into the lines a message sequence is made of.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fuzz {

inline void expect(bool ok, const char* promise) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: gebrochen: %s\n", promise);
    std::abort();
}

inline std::string bytes(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// A folder of this process's own, removed when it exits.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("morvath_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return d;
    }();
    return dir;
}

// `text` written as the file `name` in the scratch folder; its path. The old file is removed
// first: a file truncated and written again is flushed to disk at once on ext4, which would cost
// milliseconds an input.
inline std::string scratch_file(const std::string& name, std::string_view text) {
    const auto path = scratch() / name;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    return path.string();
}

inline std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace fuzz
