/*
 * Keeps interval timers as heap records in two module-wide lists. zor_timer_add puts each new
 * record on the pending list. zor_timer_update moves pending records to the active list, advances
 * and fires the active ones, then deletes those marked done. Owner callbacks run while the active
 * list is being walked, so during a pass nothing is unlinked there: removal only marks records
 * done and clears their owner and member functions, and new timers wait on the pending list.
 * Records are deleted only by the sweep at the end of a pass or by shutdown.
 */
#include "engine/core/zor_timer.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "engine/core/zor_list.h"
#include "engine/core/zor_state.h"

namespace {

// One timer record: fired counts the on-loop calls made so far, elapsed holds the milliseconds not
// yet used up by an interval, and done marks a record that the end-of-pass sweep deletes.
struct zor_timer_handle {
    zor_object* owner;
    zor_timer_method on_loop;
    zor_timer_method on_end;
    int interval;
    int fired;
    int loop_total;
    int64_t elapsed;
    bool done;
};

// A pass never counts more than a day of frame time, so a stalled or bogus
// clock cannot overflow the millisecond counts.
const int64_t kmax_pass_ms = 24LL * 60 * 60 * 1000;

struct timer_state {
    zor_list<zor_timer_handle*> active;
    zor_list<zor_timer_handle*> pending;  // added since the last pass; active from the next
};

timer_state& state() {
    static timer_state* s = new timer_state();
    return *s;
}
zor_list<zor_timer_handle*>& active_list() { return state().active; }
zor_list<zor_timer_handle*>& pending_list() { return state().pending; }

// An interval of 0 never drains elapsed, so without a loop limit the firing loop could not end;
// add and both setters refuse this combination.
bool endless_spin(int interval, int loop_total) { return interval == 0 && loop_total <= 0; }

// Only marks records; unlinking here could pull a node out from under the walk in zor_timer_update
// when an owner removes its timers from a callback.
void mark_removed(zor_list<zor_timer_handle*>& l, zor_object* owner) {
    for (auto* n = l.get_head(); n; n = n->next) {
        zor_timer_handle* t = n->value;
        if (t->owner == owner) {
            t->done = true;
            t->owner = nullptr;
            t->on_loop = nullptr;
            t->on_end = nullptr;
        }
    }
}

// Done records are skipped, so after a removal the owner's next live timer, if any, is found.
zor_timer_handle* first_active(zor_object* owner) {
    for (auto* n = active_list().get_head(); n; n = n->next)
        if (n->value->owner == owner && !n->value->done) return n->value;
    return nullptr;
}

void free_list(zor_list<zor_timer_handle*>& l) {
    for (auto* n = l.get_head(); n; n = n->next) delete n->value;
    l.clear();
}

}  // namespace

int zor_timer_init() { return 0; }

void zor_timer_shutdown() {
    free_list(active_list());
    free_list(pending_list());
    zor_state_renew(state());
}

int zor_timer_add(zor_object* owner, zor_timer_method on_loop, zor_timer_method on_end,
                  int interval_ms, int loop_total) {
    if (!owner || interval_ms < 0 || (!on_loop && !on_end) || loop_total == 0 ||
        endless_spin(interval_ms, loop_total))
        return -1;
    zor_timer_handle* t =
        new (std::nothrow) zor_timer_handle{owner, on_loop, on_end, interval_ms, 0, loop_total, 0, false};
    if (!t) return -1;
    // When append fails the record is freed, so nothing leaks and nothing is added.
    if (!pending_list().append(t)) {
        delete t;
        return -1;
    }
    return 0;
}

void zor_timer_remove(zor_object* owner) {
    if (!owner) return;
    mark_removed(active_list(), owner);
    mark_removed(pending_list(), owner);
}

bool zor_timer_exists(zor_object* owner) { return owner && first_active(owner) != nullptr; }

void zor_timer_set_interval(zor_object* owner, int interval_ms) {
    if (!owner || interval_ms < 0) return;
    zor_timer_handle* t = first_active(owner);
    if (t && !endless_spin(interval_ms, t->loop_total)) t->interval = interval_ms;
}

void zor_timer_set_loop_total(zor_object* owner, int loop_total) {
    if (!owner) return;
    zor_timer_handle* t = first_active(owner);
    if (t && !endless_spin(t->interval, loop_total)) t->loop_total = loop_total;
}

void zor_timer_update(float dt) {
    zor_list<zor_timer_handle*>& active = active_list();
    zor_list<zor_timer_handle*>& pending = pending_list();
    // Moving pending records first means timers added since the last pass start counting now;
    // timers added by callbacks below go to the emptied pending list and wait for the next pass.
    for (auto* n = pending.get_head(); n; n = n->next) active.append(n->value);
    pending.clear();

    // Whole milliseconds, truncated; a negative or non-finite frame time counts
    // as 0 and a huge one is bounded.
    const float ms = dt * 1000.0f;
    int64_t a = 0;
    // Example: dt 0.0167 gives 16.7 ms, counted as 16; a NaN or negative dt gives 0.
    if (std::isfinite(ms) && ms > 0) a = ms >= float(kmax_pass_ms) ? kmax_pass_ms : int64_t(ms);

    for (auto* n = active.get_head(); n; n = n->next) {
        zor_timer_handle* t = n->value;
        if (t->done) continue;
        // A timer whose loop total was lowered to or below its fired count by
        // zor_timer_set_loop_total ends here, without an on_end call.
        if (t->loop_total >= 1 && t->fired >= t->loop_total) {
            t->done = true;
            continue;
        }
        t->elapsed += a;
        // Example: interval 100 and elapsed 250 fire twice, leaving 50; an elapsed of exactly 100
        // does not fire until it grows past 100.
        while (!t->done && t->elapsed > t->interval) {
            t->elapsed -= t->interval;
            // The owner may remove its timers from inside its member functions,
            // which clears them; re-read before every call.
            if (t->on_loop && t->owner) (t->owner->*(t->on_loop))();
            // The callback removed this timer, so the call is neither counted nor followed by
            // on_end.
            if (t->done) break;
            ++t->fired;
            if (t->loop_total >= 1 && t->fired >= t->loop_total) {
                if (t->on_end && t->owner) (t->owner->*(t->on_end))();
                t->done = true;
            } else if (t->interval <= 0 && t->loop_total <= 0) {
                break;  // cannot fire without end; set-up refuses this state
            }
        }
    }

    // Freed only after every callback has run; next is read before the node is removed.
    auto* n = active.get_head();
    while (n) {
        auto* next = n->next;
        if (n->value->done) {
            delete n->value;
            active.remove_node(n);
        }
        n = next;
    }
}

int zor_timer_count() {
    int c = 0;
    for (auto* n = active_list().get_head(); n; n = n->next) c += n->value->done ? 0 : 1;
    for (auto* n = pending_list().get_head(); n; n = n->next) c += n->value->done ? 0 : 1;
    return c;
}
