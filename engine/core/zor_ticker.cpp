#include "engine/core/zor_ticker.h"

#include <new>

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

void free_all() {
    tick_entry* e = ghead;
    while (e) {
        tick_entry* next = e->next;
        delete e;
        e = next;
    }
    ghead = gtail = nullptr;
    gcount = 0;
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
    if (object) {
        for (tick_entry* e = ghead; e; e = e->next)
            if (e->object == object) return;
    }
    tick_entry* e = new (std::nothrow) tick_entry{object, gtail, nullptr};
    if (!e) return;
    if (gtail) gtail->next = e;
    else ghead = e;
    gtail = e;
    ++gcount;
}

void zor_ticker_remove(zor_tick_object* object) {
    if (!object) return;
    for (tick_entry* e = ghead; e; e = e->next)
        if (e->object == object) e->object = nullptr;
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

int zor_ticker_count() {
    int n = 0;
    for (tick_entry* e = ghead; e; e = e->next)
        if (e->object) ++n;
    return n;
}
