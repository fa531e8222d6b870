#include "engine/core/zor_ticker.h"

#include <cstddef>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

struct ticker_state {
    // The entries in the order they were added, in one array so that a pass
    // over thousands of clips walks memory in order. A removed object leaves
    // an empty slot (passes skip it); the slots are closed up once they are
    // half of the array, so a removal costs the same, spread over the passes,
    // with ten objects or a hundred thousand.
    std::vector<zor_tick_object*> entries;
    // The slot of each listed object.
    std::unordered_map<zor_tick_object*, size_t> live;
    size_t empty = 0;
    // Set while a pass runs: the array is not closed up under it.
    int passing = 0;
    bool initialised = false;
};

ticker_state& state() {
    static ticker_state* s = new ticker_state();
    return *s;
}
std::vector<zor_tick_object*>& entries() { return state().entries; }
std::unordered_map<zor_tick_object*, size_t>& live() { return state().live; }

// As new, but for a pass that is running (a shutdown from inside a tick).
void free_all() {
    const int passing = state().passing;
    state() = ticker_state();
    state().passing = passing;
}

// Closes up the empty slots, keeping the order of the others.
void close_up() {
    std::vector<zor_tick_object*>& list = entries();
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        zor_tick_object* o = list[i];
        if (!o) continue;
        if (out != i) {
            list[out] = o;
            live()[o] = out;
        }
        ++out;
    }
    list.resize(out);
    state().empty = 0;
}

}  // namespace

int zor_ticker_init() {
    if (!state().initialised) {
        free_all();
        state().initialised = true;
    }
    return 0;
}

void zor_ticker_shutdown() { free_all(); }

void zor_ticker_add(zor_tick_object* object) {
    if (object && live().count(object)) return;
    std::vector<zor_tick_object*>& list = entries();
    try {
        list.push_back(object);
    } catch (...) {
        return;
    }
    if (!object) {
        ++state().empty;
        return;
    }
    try {
        live().emplace(object, list.size() - 1);
    } catch (...) {
        list.back() = nullptr;
        ++state().empty;
    }
}

void zor_ticker_remove(zor_tick_object* object) {
    if (!object) return;
    auto it = live().find(object);
    if (it == live().end()) return;
    entries()[it->second] = nullptr;
    ++state().empty;
    live().erase(it);
}

void zor_ticker_update(float dt) {
    // Read by index with the size taken afresh: objects may add (appended,
    // ticked in this pass) and remove themselves (emptied, skipped) from
    // inside tick, and an append may move the array.
    std::vector<zor_tick_object*>& list = entries();
    ++state().passing;
    for (size_t i = 0; i < list.size(); ++i)
        if (zor_tick_object* o = list[i]) o->tick(dt);
    --state().passing;
    if (state().passing == 0 && state().empty > 0 && state().empty * 2 >= list.size()) close_up();
}

int zor_ticker_count() { return int(live().size()); }
