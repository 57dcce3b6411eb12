#pragma once
// Slots addressed by index and generation, the storage behind every engine handle (entities,
// overlay elements, textures). A handle to a released slot reads as missing, and a reused slot
// never passes for what it held before: its generation moves on, skipping 0, so a default
// handle {0, 0} or {i, 0} never names anything. Slot 0 is reserved for the owner (a root, or
// nothing) and is never taken or released here.
#include <cstdint>
#include <vector>

namespace engine {

// T has `uint32_t gen` and `bool live`, and is reset by assigning T{}.
template <class T>
struct Pool {
    std::vector<T> slots = std::vector<T>(1);
    std::vector<uint32_t> free_slots;
    size_t live = 0;

    T* get(uint32_t index, uint32_t gen) {
        if (index == 0 || index >= slots.size()) return nullptr;
        T& s = slots[index];
        return s.live && s.gen == gen ? &s : nullptr;
    }

    // A fresh slot: reset, live, with its next generation.
    uint32_t take() {
        uint32_t index;
        if (!free_slots.empty()) {
            index = free_slots.back();
            free_slots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            slots.emplace_back();
        }
        T& s = slots[index];
        const uint32_t gen = s.gen + 1 == 0 ? 1 : s.gen + 1;
        s = T{};
        s.gen = gen;
        s.live = true;
        ++live;
        return index;
    }

    // Back to the free list, reset, keeping its generation.
    void release(uint32_t index) {
        T& s = slots[index];
        const uint32_t gen = s.gen;
        s = T{};
        s.gen = gen;
        free_slots.push_back(index);
        --live;
    }

    // Every slot but 0, whatever it held.
    void release_all() {
        free_slots.clear();
        for (uint32_t i = static_cast<uint32_t>(slots.size()) - 1; i > 0; --i) {
            const uint32_t gen = slots[i].gen;
            slots[i] = T{};
            slots[i].gen = gen;
            free_slots.push_back(i);
        }
        live = 0;
    }
};

}  // namespace engine
