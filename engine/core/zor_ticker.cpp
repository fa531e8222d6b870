#include "engine/core/zor_ticker.h"

#include <cstddef>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// The entries in the order they were added, in one array so that a pass over
// thousands of clips walks memory in order. A removed object leaves an empty
// slot (passes skip it); the slots are closed up once they are half of the
// array, so a removal costs the same, spread over the passes, with ten
// objects or a hundred thousand.
std::vector<zor_tick_object*>& entries() {
    static std::vector<zor_tick_object*>* list = new std::vector<zor_tick_object*>;
    return *list;
}
size_t gempty = 0;
// Set while a pass runs: the array is not closed up under it.
int gpassing = 0;
bool ginitialised = false;
// The slot of each listed object.
std::unordered_map<zor_tick_object*, size_t>& live() {
    static std::unordered_map<zor_tick_object*, size_t>* map = new std::unordered_map<zor_tick_object*, size_t>;
    return *map;
}

void free_all() {
    entries().clear();
    entries().shrink_to_fit();
    gempty = 0;
    live().clear();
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
    gempty = 0;
}

}  // namespace

int zor_ticker_init() {
    if (!ginitialised) {
        free_all();
        ginitialised = true;
    }
    return 0;
}

void zor_ticker_shutdown() {
    free_all();
    ginitialised = false;
}

void zor_ticker_add(zor_tick_object* object) {
    if (object && live().count(object)) return;
    std::vector<zor_tick_object*>& list = entries();
    try {
        list.push_back(object);
    } catch (...) {
        return;
    }
    if (!object) {
        ++gempty;
        return;
    }
    try {
        live().emplace(object, list.size() - 1);
    } catch (...) {
        list.back() = nullptr;
        ++gempty;
    }
}

void zor_ticker_remove(zor_tick_object* object) {
    if (!object) return;
    auto it = live().find(object);
    if (it == live().end()) return;
    entries()[it->second] = nullptr;
    ++gempty;
    live().erase(it);
}

void zor_ticker_update(float dt) {
    // Read by index with the size taken afresh: objects may add (appended,
    // ticked in this pass) and remove themselves (emptied, skipped) from
    // inside tick, and an append may move the array.
    std::vector<zor_tick_object*>& list = entries();
    ++gpassing;
    for (size_t i = 0; i < list.size(); ++i)
        if (zor_tick_object* o = list[i]) o->tick(dt);
    --gpassing;
    if (gpassing == 0 && gempty > 0 && gempty * 2 >= list.size()) close_up();
}

int zor_ticker_count() { return int(live().size()); }
