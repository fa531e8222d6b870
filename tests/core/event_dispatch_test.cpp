// Listener registration and dispatch: order, duplicates, listeners that remove
// or add listeners while an event is being dispatched, posting, the consumed
// flag, touch events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_recorder.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_ref.h"

namespace {

// on_event adds and removes listeners only under this type, so the harness cases register their
// listeners under it too.
const char* const kType = zor_event_type_touch_start;

// What a listener does when it is called, after logging its name.
enum class act { none, remove_self, remove_next, remove_first, append_late, readd_self, consume };

struct harness;

// A listener's identity in the harness. listener_of wraps this slot's address as user data, so two
// listeners built for the same slot compare equal, and a remove finds the stored one.
struct slot {
    char name;
    act action;
    harness* h;
};

// Shared state for every harness listener: the dispatcher they change, the slot table their user
// data points into, and the log of names in call order.
struct harness {
    zor_event_dispatcher* d;
    // Push every slot before registering any listener. Listeners carry pointers into this vector,
    // and on_event derives its index from them, so a reallocation would leave those pointers
    // dangling.
    std::vector<slot> slots;  // A, B, C, ... and the late one 'L' last
    std::string log;
    zor_event_listener listener_of(size_t i);
};

// Logs the slot's name, then finds its own index by subtracting the vector's start from its slot
// address. For example, slot C at slots.data() + 2 gives me = 2, which remove_next turns into slot
// 3.
void on_event(zor_event* e, void* user) {
    slot* s = static_cast<slot*>(user);
    harness* h = s->h;
    h->log += s->name;
    const size_t me = size_t(s - h->slots.data());
    switch (s->action) {
    case act::none: break;
    case act::remove_self: h->d->remove_listener(kType, h->listener_of(me)); break;
    case act::remove_next: h->d->remove_listener(kType, h->listener_of(me + 1)); break;
    case act::remove_first: h->d->remove_listener(kType, h->listener_of(0)); break;
    // The late slot is the last element, so every append_late adds the same listener. In a second
    // pass the dispatcher already holds it and refuses the append, which is why L appears only
    // once.
    case act::append_late: h->d->append_listener(kType, h->listener_of(h->slots.size() - 1)); break;
    // Removed and appended within one call. The case table expects the listener to move to the end
    // without being called a second time in the same pass.
    case act::readd_self:
        h->d->remove_listener(kType, h->listener_of(me));
        h->d->append_listener(kType, h->listener_of(me));
        break;
    // Sets the flag on the event being dispatched; routing_dispatcher reads it afterwards.
    case act::consume: e->set_consumed(true); break;
    }
}

// Each call builds a new listener value. It equals earlier ones for the same slot because function
// and user pointer match, as DuplicateAppendIsRefused checks.
zor_event_listener harness::listener_of(size_t i) { return zor_event_listener(&on_event, &slots[i]); }

// Only the class name is overridden; registration, dispatch and posting are the inherited ones.
class test_dispatcher : public zor_global_dispatcher {
public:
    const char* get_class_name() const override { return "test_dispatcher"; }
};

// first_pass and second_pass are the expected logs of two dispatches of one event, the second
// seeing the listener list as the first left it.
struct dispatch_case {
    const char* name;
    std::vector<act> listeners;  // A, B, C in registration order
    const char* first_pass;
    const char* second_pass;
};

// Example, "removing the next listener": A removes B before B is reached, so B is skipped and
// stays gone, giving AC in both passes.
const dispatch_case kCases[] = {
    {"registration order", {act::none, act::none, act::none}, "ABC", "ABC"},
    {"self removal does not skip the next", {act::remove_self, act::none, act::none}, "ABC", "BC"},
    {"removing the next listener", {act::remove_next, act::none, act::none}, "AC", "AC"},
    {"last removes first", {act::none, act::none, act::remove_first}, "ABC", "BC"},
    {"added during dispatch is called in the same pass", {act::append_late, act::none, act::none}, "ABCL", "ABCL"},
    {"added by the last is called in the same pass", {act::none, act::none, act::append_late}, "ABCL", "ABCL"},
    {"removed and re-added moves to the end, called once", {act::readd_self, act::none, act::none}, "ABC", "BCA"},
    {"middle removes itself", {act::none, act::remove_self, act::none}, "ABC", "AC"},
};

TEST(EventDispatch, ListenerChangesDuringDispatch) {
    for (const dispatch_case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh dispatcher and harness per case, so no listener or log leaks between rows.
        test_dispatcher d;
        harness h{&d, {}, {}};
        for (size_t i = 0; i < c.listeners.size(); ++i) h.slots.push_back(slot{char('A' + i), c.listeners[i], &h});
        // The late slot is pushed but not registered; only append_late adds it.
        h.slots.push_back(slot{'L', act::none, &h});
        // append_listener returns 1 for a newly stored listener.
        for (size_t i = 0; i < c.listeners.size(); ++i) EXPECT_EQ(1, d.append_listener(kType, h.listener_of(i)));

        // Touch event of the tested type with id 1 at x 0, y 0, dispatched twice unchanged.
        zor_touch_event e(kType, 1, 0, 0);
        d.dispatch(&e);
        EXPECT_EQ(c.first_pass, h.log);
        h.log.clear();
        d.dispatch(&e);
        EXPECT_EQ(c.second_pass, h.log);
    }
}

// A listener that appends a new, different listener each time it is called:
// the late ones are called in the same pass, up to a bound, and the pass ends.
struct chain {
    zor_event_dispatcher* d;
    // The ids are never read. Their distinct addresses serve as user data, so each appended
    // listener differs from the previous one and is not refused as a duplicate.
    std::vector<int> ids;
    int calls;
};
// Global because the listener's user data is the int, not the chain.
chain* g_chain = nullptr;

void chain_on(zor_event*, void* user) {
    ++g_chain->calls;
    // The next element after the one this listener was built for.
    int* next = static_cast<int*>(user) + 1;
    // Stops at the vector's end, so 5000 ids allow a chain of up to 4999 appends.
    if (next < g_chain->ids.data() + g_chain->ids.size()) g_chain->d->append_listener(kType, zor_event_listener(&chain_on, next));
}

TEST(EventDispatch, ListenersAddingListenersEndThePass) {
    test_dispatcher d;
    chain c{&d, std::vector<int>(5000), 0};
    g_chain = &c;
    d.append_listener(kType, zor_event_listener(&chain_on, &c.ids[0]));
    zor_touch_event e(kType, 1, 0, 0);
    d.dispatch(&e);
    // The registered listener plus 1024 late ones. The test expects the pass to end there even
    // though each call appended another.
    EXPECT_EQ(c.calls, 1 + 1024);
    // Cleared because c goes out of scope when the test returns.
    g_chain = nullptr;
}

TEST(EventDispatch, DuplicateAppendIsRefused) {
    test_dispatcher d;
    harness h{&d, {}, {}};
    h.slots.push_back(slot{'A', act::none, &h});
    EXPECT_EQ(1, d.append_listener(kType, h.listener_of(0)));
    // The refused append still returns 1, so only the count shows the duplicate was dropped.
    EXPECT_EQ(1, d.append_listener(kType, h.listener_of(0)));
    EXPECT_EQ(1, d.get_listener_count(kType));
    // Same function, other user data: a different listener.
    slot other{'B', act::none, &h};
    d.append_listener(kType, zor_event_listener(&on_event, &other));
    EXPECT_EQ(2, d.get_listener_count(kType));

    zor_touch_event e(kType, 1, 0, 0);
    d.dispatch(&e);
    EXPECT_EQ("AB", h.log);
    // Other types reach nobody.
    zor_touch_event moved(zor_event_type_touch_moved, 1, 0, 0);
    d.dispatch(&moved);
    EXPECT_EQ("AB", h.log);
}

TEST(EventDispatch, RemoveAnswersWhetherAListenerWasStored) {
    test_dispatcher d;
    harness h{&d, {}, {}};
    h.slots.push_back(slot{'A', act::none, &h});
    // Returns 0 when nothing matches: before any append, under another type, and after the one
    // stored copy is gone.
    EXPECT_EQ(0, d.remove_listener(kType, h.listener_of(0)));
    d.append_listener(kType, h.listener_of(0));
    EXPECT_EQ(0, d.remove_listener(zor_event_type_touch_ended, h.listener_of(0)));
    EXPECT_EQ(1, d.remove_listener(kType, h.listener_of(0)));
    EXPECT_EQ(0, d.remove_listener(kType, h.listener_of(0)));
    EXPECT_EQ(0, d.get_listener_count(kType));
}

// Member-function listeners are identified by object and member.
class counter : public zor_object {
public:
    const char* get_class_name() const override { return "counter"; }
    void hit(zor_event*, void* user) { log += user ? *static_cast<const char*>(user) : '-'; }
    void other(zor_event*, void*) { log += 'o'; }
    std::string log;
};

TEST(EventDispatch, MemberListenersCompareByObjectMemberAndUserData) {
    test_dispatcher d;
    counter c1, c2;
    static const char x = 'x';
    d.append_listener(kType, zor_event_listener(&c1, &counter::hit, (void*)&x));
    // Same object, member and user data as the line above, so the count stays at 3.
    d.append_listener(kType, zor_event_listener(&c1, &counter::hit, (void*)&x));  // refused
    d.append_listener(kType, zor_event_listener(&c1, &counter::other, (void*)&x));
    d.append_listener(kType, zor_event_listener(&c2, &counter::hit, nullptr));
    EXPECT_EQ(3, d.get_listener_count(kType));
    zor_touch_event e(kType, 1, 0, 0);
    d.dispatch(&e);
    EXPECT_EQ("xo", c1.log);
    EXPECT_EQ("-", c2.log);
    // Removal matches by the same object, member and user data; c1's other listener stays.
    EXPECT_EQ(1, d.remove_listener(kType, zor_event_listener(&c1, &counter::hit, (void*)&x)));
    d.dispatch(&e);
    EXPECT_EQ("xoo", c1.log);
}

// Posting: the queue keeps its own clone; events posted while the queue is
// emptied are delivered in the same call.
struct post_log {
    test_dispatcher* d;
    std::vector<std::string> seen;
    int reposts;
};

// Logs "type#id", then while reposts is positive posts a moved event with the next id from a stack
// object, relying on the queue's clone. Trace with reposts 2: start#1 posts moved#2, moved#2 posts
// moved#3, and moved#3 posts nothing.
void record_and_repost(zor_event* e, void* user) {
    post_log* p = static_cast<post_log*>(user);
    zor_touch_event* t = static_cast<zor_touch_event*>(e);
    p->seen.push_back(vtest::std_string(t->get_type()) + "#" + std::to_string(t->get_id()));
    if (p->reposts > 0) {
        --p->reposts;
        zor_touch_event next(zor_event_type_touch_moved, t->get_id() + 1, 0, 0);
        EXPECT_EQ(1, p->d->post_event(&next));
    }
}

TEST(EventDispatch, PostingDuringDispatchIsDeliveredInTheSameCall) {
    test_dispatcher d;
    post_log p{&d, {}, 2};
    d.append_listener(zor_event_type_touch_start, zor_event_listener(&record_and_repost, &p));
    d.append_listener(zor_event_type_touch_moved, zor_event_listener(&record_and_repost, &p));

    zor_ref<zor_touch_event> mine(new zor_touch_event(zor_event_type_touch_start, 1, 5, 6));
    EXPECT_EQ(1, d.post_event(mine.get()));
    // Frees the caller's event; the later dispatch uses only the queue's copy.
    mine.reset();  // the queue holds its own clone
    // A null post is refused and the queue still holds one event.
    EXPECT_EQ(0, d.post_event(nullptr));
    EXPECT_EQ(1, d.get_posted_count());

    // A single call delivers all three, including the two posted while it ran.
    d.dispatch_posted_events();
    EXPECT_EQ((std::vector<std::string>{"zor.event.type.touch.start#1", "zor.event.type.touch.moved#2",
                                        "zor.event.type.touch.moved#3"}),
              p.seen);
    EXPECT_EQ(0, d.get_posted_count());
}

// Two posts of one event queue two clones owned by the dispatcher.
TEST(EventDispatch, QueuedEventsAreFreedWithTheDispatcher) {
    test_dispatcher* d = new test_dispatcher();
    zor_touch_event e(kType, 1, 0, 0);
    d->post_event(&e);
    d->post_event(&e);
    delete d;  // LeakSanitizer checks the queued clones went with it
}

// The engine's routing: listeners first, then the scene unless consumed.
class routing_dispatcher : public zor_global_dispatcher {
public:
    const char* get_class_name() const override { return "routing_dispatcher"; }
    // Listeners first; the event is recorded as reaching the scene only if none of them consumed
    // it.
    void dispatch(zor_event* e) override {
        zor_global_dispatcher::dispatch(e);
        if (!e->is_consumed()) scene_seen.push_back(e->get_class_name());
    }
    std::vector<std::string> scene_seen;
};

TEST(EventDispatch, ConsumedFlagKeepsTheEventFromTheScene) {
    routing_dispatcher d;
    harness h{&d, {}, {}};
    h.slots.push_back(slot{'A', act::consume, &h});
    // A listens only for touch_ended and consumes it.
    d.append_listener(zor_event_type_touch_ended, h.listener_of(0));

    zor_touch_event start(zor_event_type_touch_start, 1, 0, 0);
    zor_touch_event ended(zor_event_type_touch_ended, 1, 0, 0);
    d.post_event(&start);
    d.post_event(&ended);
    d.dispatch_posted_events();
    EXPECT_EQ("A", h.log);
    // start had no listener and reached the scene; ended was consumed by A.
    ASSERT_EQ(1u, d.scene_seen.size());  // only the start reached the scene
    EXPECT_FALSE(start.is_consumed());   // the poster's own event is untouched
}

class counting_async : public zor_async_event {
public:
    // The counter pointer is shared with every clone, so a run of the queued copy shows up in the
    // test's own int.
    explicit counting_async(int* runs) : mruns(runs) {}
    const char* get_class_name() const override { return "counting_async"; }
    zorcstring to_string() const override { return zorcstring("counting_async"); }
    zor_event* clone() const override { return new counting_async(mruns); }
    // Equal only to itself.
    bool equals(const zor_event* o) const override { return o == this; }
    void run() override { ++*mruns; }

private:
    int* mruns;
};

TEST(EventDispatch, AsyncEventRunsItselfAndReachesNoListener) {
    test_dispatcher d;
    harness h{&d, {}, {}};
    h.slots.push_back(slot{'A', act::none, &h});
    d.append_listener(zor_event_type_async, h.listener_of(0));
    int runs = 0;
    counting_async e(&runs);
    // The queue runs its clone, and the run increments runs through the shared pointer.
    d.post_event(&e);
    d.dispatch_posted_events();
    EXPECT_EQ(1, runs);
    // The listener registered under the async type was not called.
    EXPECT_EQ("", h.log);
    // A different kind of event carrying the async type is not run as one.
    zor_touch_event fake(zor_event_type_async, 1, 0, 0);
    d.dispatch(&fake);
    // A touch event carrying the async type does not reach A either.
    EXPECT_EQ("", h.log);
}

// The five-argument form gives z; base sits at z = 0.
TEST(TouchEvent, EqualityWithinTolerance) {
    const zor_touch_event base(kType, 3, 10.0f, 20.0f, 0.0f);
    struct {
        const char* name;
        zor_touch_event other;
        bool equal;
    } cases[] = {
        {"same", zor_touch_event(kType, 3, 10.0f, 20.0f, 0.0f), true},
        {"x off by 1e-8", zor_touch_event(kType, 3, 10.0f + 1e-8f, 20.0f), true},
        {"z off by 1e-8", zor_touch_event(kType, 3, 10.0f, 20.0f, 1e-8f), true},
        {"z off by 1e-6", zor_touch_event(kType, 3, 10.0f, 20.0f, 1e-6f), false},
        {"y off by 1e-3", zor_touch_event(kType, 3, 10.0f, 20.001f), false},
        {"other id", zor_touch_event(kType, 4, 10.0f, 20.0f), false},
        {"other type", zor_touch_event(zor_event_type_touch_moved, 3, 10.0f, 20.0f), false},
    };
    // Near 10.0f, neighbouring floats are about 1e-6 apart, so 10.0f + 1e-8f rounds back to 10.0f
    // and that row is equal trivially. The rows at zero below test the tolerance itself.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.equal, base.equals(&c.other));
    }
    // The tolerance itself, at a coordinate where floats are that fine.
    const zor_touch_event at_zero(kType, 1, 0.0f, 0.0f);
    const zor_touch_event off_small(kType, 1, 1e-8f, 0.0f);
    const zor_touch_event off_large(kType, 1, 1e-6f, 0.0f);
    EXPECT_TRUE(at_zero.equals(&off_small));
    EXPECT_FALSE(at_zero.equals(&off_large));
    // A key event with the same number 3 is of another class and compares unequal.
    const zor_keypd_event key(zor_event_type_keypd_down, 3);
    EXPECT_FALSE(base.equals(&key));
    EXPECT_FALSE(base.equals(nullptr));
}

TEST(TouchEvent, CloneCopiesTypeIdAndPointButNotTheLocalPoint) {
    zor_touch_event e(kType, 7, 1.5f, 2.5f, 3.5f);
    e.set_local_point(9, 9, 9);
    e.set_consumed(true);
    // clone returns a new object with no holder yet, hence the 0 reference count checked next.
    zor_event* c = e.clone();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, c->get_ref_count());
    const zor_ref<zor_event> owned(c);  // a clone is new: its first holder owns it
    EXPECT_TRUE(e.equals(c));
    zor_touch_event* t = static_cast<zor_touch_event*>(c);
    // The local point set above is not carried over and reads back as 0.
    EXPECT_EQ(0.0f, t->get_local_x());
    EXPECT_EQ(0.0f, t->get_local_z());
    // The consumed flag also starts fresh on the clone.
    EXPECT_FALSE(t->is_consumed());
    EXPECT_EQ(3.5f, t->get_point().z);
}

// Coordinates print with three decimals, so 1234.5678 becomes 1234.568; the text ends after y, or
// after keycode for key events.
TEST(EventText, ToStringTexts) {
    struct {
        zor_event* e;
        const char* text;
    } cases[] = {
        {new zor_touch_event(zor_event_type_touch_start, 3, 10.0f, 20.0f),
         "zor_touch_event { type:zor.event.type.touch.start, id:3, x:10.000, y:20.000"},
        {new zor_touch_event(zor_event_type_touch_cancelled, -1, -0.5f, 1234.5678f),
         "zor_touch_event { type:zor.event.type.touch.cancelled, id:-1, x:-0.500, y:1234.568"},
        {new zor_keypd_event(zor_event_type_keypd_rise, 27), "zor_keypd_event { type:zor.event.type.keypd.rise, keycode:27"},
    };
    for (auto& c : cases) {
        // Takes ownership of each event allocated in the table so it is freed.
        const zor_ref<zor_event> owned(c.e);
        EXPECT_EQ(c.text, vtest::std_string(c.e->to_string()));
    }
    // A default-constructed listener still reports its class name.
    zor_event_listener l;
    EXPECT_STREQ("zor_event_listener", l.get_class_name());
}

}  // namespace
