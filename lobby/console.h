#pragma once
// The lobby's console: one "LOBBY: …" line per event, flushed at once so that a service manager's
// journal shows it immediately. Never handed a password, token, code or secret.
#include <string>

namespace mv {

void lobby_say(const std::string& line);
// Tests and benchmarks run the service without its chatter.
void lobby_quiet(bool quiet);

}  // namespace mv
