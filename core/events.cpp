#include "core/events.h"

namespace mv {

Events events;

void report(const Event& e) {
    if (e.kind >= Ev::COUNT) return;
    events.list.push_back(e);
    // The event is listed before its reactions run, so count_events already includes it. A
    // reaction must not wire or unwire this kind, as that changes the vector being walked.
    for (Reaction r : events.wired[static_cast<size_t>(e.kind)]) r(e);
}

void wire(Ev kind, Reaction r) {
    if (kind < Ev::COUNT && r) events.wired[static_cast<size_t>(kind)].push_back(r);
}

void unwire_all() {
    for (auto& v : events.wired) v.clear();
}

int count_events(Ev kind) {
    int n = 0;
    for (const Event& e : events.list) n += e.kind == kind;
    return n;
}

}  // namespace mv
