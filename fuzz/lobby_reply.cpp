// What the lobby service sends the game, read as the online screens read it: one message per
// input, through the client's codec and the checked readers of its fields. Text a peer chose must
// come out fit to draw.
#include <cmath>

#include "fuzz/fuzz.h"
#include "net/lobby_fields.h"
#include "net/net_common.h"

namespace {

void expect_drawable(const std::string& s, size_t max) {
    fuzz::expect(s.size() <= max, "peer text is cut to its limit");
    fuzz::expect(mv::peer_text(s, max) == s, "peer text is already as drawn");
    for (unsigned char c : s) fuzz::expect(c >= 0x20 && c != 0x7f && c != '<' && c != '>', "peer text has no controls or tags");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<mv::Json> msg = mv::decode_message(fuzz::bytes(data, size));
    if (!msg) return 0;
    const mv::Json empty;
    auto list = [&](const char* key) -> const mv::Json& { return msg->contains(key) ? (*msg)[key] : empty; };

    for (const mv::FriendEntry& f : mv::parse_friends(list("friends"))) {
        expect_drawable(f.nick, mv::PEER_TEXT_MAX);
        fuzz::expect(std::isfinite(f.kd), "a friend's figures are finite");
    }
    for (const mv::RequestEntry& r : mv::parse_requests(list("requests"))) expect_drawable(r.nick, mv::PEER_TEXT_MAX);
    if (const std::optional<mv::ChatLine> line = mv::parse_chat_line(*msg)) expect_drawable(line->body, mv::PEER_TEXT_MAX);
    for (const auto& [uid, count] : mv::parse_unread(list("counts"))) fuzz::expect(count > 0, "unread counts are positive");
    const double countdown = mv::parse_countdown(*msg);
    fuzz::expect(countdown >= 0 && countdown <= mv::COUNTDOWN_MAX, "the countdown is within its range");
    if (const std::optional<mv::StartMsg> start = mv::parse_start(*msg)) {
        fuzz::expect(start->seed >= 1 && start->seed <= mv::SEED_MAX, "a start's seed is in range");
        fuzz::expect(start->slot == 0 || start->slot == 1, "a start's slot is 0 or 1");
    }
    mv::ended_text(*msg);
    const std::string any = mv::str_field(*msg, "nick", "");
    expect_drawable(mv::peer_text(any), mv::PEER_TEXT_MAX);
    return 0;
}
