/*
 * Keeps the newest messages and mirrors them into a text element. On a server, messages go to the
 * console instead and the list stays untouched.
 */
#include "core/log.h"

#include <cstdio>

#include "base/text.h"
#include "core/game.h"

namespace mv {

MessageLog msglog;

std::string log_markup() {
    std::string out;
    for (size_t i = 0; i < msglog.LOG.size(); ++i) {
        if (i) out += '\n';
        // Each line opens with its tag in angle brackets, as in <red>text.
        out += '<' + msglog.LOG[i].second + '>' + msglog.LOG[i].first;
    }
    return out;
}

void msg(const std::string& text, const std::string& tag) {
    // The server shows nobody anything: its console is its log, a line at a time.
    if (startup.SERVER) {
        std::printf("%s\n", log_safe(text).c_str());
        std::fflush(stdout);
        return;
    }
    msglog.LOG.emplace_back(text, tag);
    // The size check must come first: with fewer than LOG_LINES entries, the end of the range
    // would lie before begin.
    if (msglog.LOG.size() > LOG_LINES) msglog.LOG.erase(msglog.LOG.begin(), msglog.LOG.end() - LOG_LINES);
    // Lines may arrive before the element exists; build_message_log shows them later.
    if (engine::ui_alive(msglog.log_e)) engine::ui_set_text(msglog.log_e, log_markup());
}

void build_message_log() {
    msglog.log_e = engine::ui_create(engine::UiKind::text);
    engine::ui_set_origin(msglog.log_e, {0.5f, -0.5f});
    engine::ui_set_pos(msglog.log_e, {engine::ui_aspect() / 2.0f - 0.03f, -0.48f});
    engine::ui_set_text_scale(msglog.log_e, 0.8f);
    // Starts hidden; whoever shows the log must enable it.
    engine::ui_set_enabled(msglog.log_e, false);
    engine::ui_set_text(msglog.log_e, log_markup());
}

void clear_log() {
    msglog.LOG.clear();
    if (engine::ui_alive(msglog.log_e)) engine::ui_set_text(msglog.log_e, "");
}

}  // namespace mv
