#include "engine/core/zor_ticker.h"

#include <new>
#include <unordered_map>

namespace {

struct tick_entry {
    zor_tick_object* object;
    tick_entry* prev;
    tick_entry* next;
};

tick_entry* ghead = nullptr;
tick_entry* gtail = nullptr;
int gcount = 0;
bool ginitialised = false;
// The live entry of each listed object, so adding and removing cost the same
// with ten objects or a hundred thousand.
std::unordered_map<zor_tick_object*, tick_entry*>& live() {
    static std::unordered_map<zor_tick_object*, tick_entry*>* map =
        new std::unordered_map<zor_tick_object*, tick_entry*>;
    return *map;
}

void free_all() {
    tick_entry* e = ghead;
    while (e) {
        tick_entry* next = e->next;
        delete e;
        e = next;
    }
    ghead = gtail = nullptr;
    gcount = 0;
    live().clear();
}

void unlink(tick_entry* e) {
    if (e->prev) e->prev->next = e->next;
    else ghead = e->next;
    if (e->next) e->next->prev = e->prev;
    else gtail = e->prev;
    --gcount;
    delete e;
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
    tick_entry* e = new (std::nothrow) tick_entry{object, gtail, nullptr};
    if (!e) return;
    if (object) {
        try {
            live().emplace(object, e);
        } catch (...) {
            delete e;
            return;
        }
    }
    if (gtail) gtail->next = e;
    else ghead = e;
    gtail = e;
    ++gcount;
}

void zor_ticker_remove(zor_tick_object* object) {
    if (!object) return;
    auto it = live().find(object);
    if (it == live().end()) return;
    it->second->object = nullptr;
    live().erase(it);
}

void zor_ticker_update(float dt) {
    // Entries are only unlinked below, so the links stay valid while objects
    // add and remove themselves from inside tick.
    for (tick_entry* e = ghead; e; e = e->next)
        if (e->object) e->object->tick(dt);
    tick_entry* e = ghead;
    while (e) {
        tick_entry* next = e->next;
        if (!e->object) unlink(e);
        e = next;
    }
}

int zor_ticker_count() { return int(live().size()); }
