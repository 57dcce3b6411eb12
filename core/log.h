#pragma once
// The on-screen message log: the newest 7 lines, each coloured by its tag.
#include <string>
#include <utility>
#include <vector>

#include "engine/overlay.h"

namespace mv {

struct MessageLog {
    std::vector<std::pair<std::string, std::string>> LOG;  // (text, tag), oldest first
    engine::Ui log_e;  // the text element showing it
};
extern MessageLog msglog;

constexpr size_t LOG_LINES = 7;

// Tags: "yellow", "orange", "red", "violet", "light_gray".
void msg(const std::string& text, const std::string& tag = "light_gray");
void clear_log();
// The log's text element: anchored at its bottom-right corner above the hotbar, scale 0.8.
void build_message_log();
std::string log_markup();  // the lines joined as the log element shows them

}  // namespace mv
