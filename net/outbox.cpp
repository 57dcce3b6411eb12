/*
 * Each wire function registers handlers that append to the global outbox as events arrive. Nothing
 * here empties the lists; they grow until their reader clears them.
 */
#include "net/outbox.h"

#include <optional>

#include "core/events.h"

namespace mv {

Outbox outbox;

namespace {

// An unknown text gives nothing, and the furniture handler then drops the event.
std::optional<FurnitureRequest::Kind> request_kind(const std::string& text) {
    if (text == "tuer") return FurnitureRequest::tuer;
    if (text == "hebel") return FurnitureRequest::hebel;
    if (text == "truhe") return FurnitureRequest::truhe;
    if (text == "schrein") return FurnitureRequest::schrein;
    return std::nullopt;
}

}  // namespace

void wire_guest_outbox() {
    wire(Ev::furniture_asked, [](const Event& e) {
        // A negative id is no list index, so it is never queued.
        if (auto kind = request_kind(e.text); kind && e.id >= 0) outbox.furniture.push_back({*kind, e.id});
    });
    wire(Ev::item_asked, [](const Event& e) { outbox.picks.push_back(e.id); });
    wire(Ev::creature_hit, [](const Event& e) {
        // Hits with a negative seat are left out.
        if (e.seat >= 0) outbox.hits.emplace_back(e.id, e.amount);
    });
    wire(Ev::ground_fire, [](const Event& e) { outbox.fires.push_back({e.x, e.z}); });
}

void wire_host_outbox() {
    wire(Ev::peer_hurt, [](const Event& e) { outbox.peer_damage.push_back({e.seat, e.amount, e.text}); });
}

}  // namespace mv
