/*
 * Checks the reference-counted object base, the handler types that bind either an object and
 * member or a plain function, and the zor_ref holder. counted records each destructor run through
 * an int it points to, so the tests see exactly when a release or a handle deletes an object.
 * receiver puts another base before zor_object so the handler tests use member pointers that need
 * an object adjustment, and derived_receiver overrides the virtual member to show dynamic
 * dispatch. The free handler functions log through a global vector that each test points at its
 * own list.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"

namespace {

// Counts destructor runs of the most derived class.
struct counted : zor_object_ref {
    // deaths must outlive the object, since the destructor writes through it.
    explicit counted(int* deaths) : deaths(deaths) {}
    ~counted() override { ++*deaths; }
    const char* get_class_name() const override { return "counted"; }
    int* deaths;
};

TEST(ObjectRef, RetainReleaseDeletesOnceAtZero) {
    int deaths = 0;
    counted* o = new counted(&deaths);
    // A new object starts with no holds; the count is only what retain adds.
    EXPECT_EQ(o->get_ref_count(), 0);
    o->retain();
    o->retain();
    EXPECT_EQ(o->get_ref_count(), 2);
    o->release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(o->get_ref_count(), 1);
    // The release taking the count from 1 to 0 deletes the object, so o must not be used
    // afterwards.
    o->release();
    EXPECT_EQ(deaths, 1);
}

TEST(ObjectRef, ReleaseOfNeverRetainedObjectDeletesIt) {
    int deaths = 0;
    zor_object_ref* o = new counted(&deaths);
    o->release();  // through the base pointer: the derived destructor must run
    EXPECT_EQ(deaths, 1);
}

TEST(Object, UserDataAndClassName) {
    int deaths = 0;
    counted* o = new counted(&deaths);
    zor_object* base = o;
    EXPECT_EQ(base->get_user_data(), nullptr);
    int marker = 0;
    base->set_user_data(&marker);
    EXPECT_EQ(o->get_user_data(), &marker);
    EXPECT_STREQ(base->get_class_name(), "counted");
    // Releasing the never-retained object deletes it, as the previous test shows.
    o->release();
}

// A receiver with a plain and a virtual member, and a second base before
// zor_object so the member pointers need an object adjustment.
struct other_base {
    virtual ~other_base() {}
    int pad = 7;
};

struct receiver : other_base, zor_object {
    const char* get_class_name() const override { return "receiver"; }
    // Virtual so a handler bound through a receiver* still reaches derived_receiver's override.
    virtual void on_visit(void* arg, void* user) { calls.push_back("base:" + tag(arg, user)); }
    void on_plain(void* arg, void* user) { calls.push_back("plain:" + tag(arg, user)); }
    void on_event(zor_event* e, void* user) { calls.push_back("event:" + tag(e, user)); }
    // Reads the int behind each pointer, or -1 for null, so a call with arg 5 and user data 9 logs
    // "5/9".
    static std::string tag(const void* a, const void* u) {
        return std::to_string(a ? *(const int*)a : -1) + "/" + std::to_string(u ? *(const int*)u : -1);
    }
    std::vector<std::string> calls;
};

struct derived_receiver : receiver {
    void on_visit(void* arg, void* user) override { calls.push_back("derived:" + tag(arg, user)); }
};

// Each test sets this before use; the free handler functions write through it.
std::vector<std::string>* g_plain_calls;
void plain_fn(void* arg, void* user) { g_plain_calls->push_back("fn:" + receiver::tag(arg, user)); }
void plain_event_fn(zor_event* e, void* user) { g_plain_calls->push_back("efn:" + receiver::tag(e, user)); }

TEST(ObjectHandler, InvokeForms) {
    std::vector<std::string> plain;
    g_plain_calls = &plain;
    int arg = 5, user = 9;
    derived_receiver r;

    struct row {
        const char* name;
        zor_object_handler h;
        std::vector<std::string> want_member;
        std::vector<std::string> want_plain;
    };
    // Each row lists the expected log lines on the member side and the plain side; invoke passes
    // &arg first and the stored user data second.
    std::vector<row> rows = {
        {"virtual member calls the dynamic override",
         zor_object_handler(static_cast<receiver*>(&r), &receiver::on_visit, &user), {"derived:5/9"}, {}},
        {"plain member", zor_object_handler(static_cast<receiver*>(&r), &receiver::on_plain, &user),
         {"plain:5/9"}, {}},
        {"plain function", zor_object_handler(plain_fn, &user), {}, {"fn:5/9"}},
        {"nothing set", zor_object_handler(), {}, {}},
        // An object with no member never falls back to the plain function.
        {"object without member", zor_object_handler(&r, zor_object_handler::method(nullptr), &user), {}, {}},
    };
    for (auto& c : rows) {
        r.calls.clear();
        plain.clear();
        c.h.invoke(&arg);
        EXPECT_EQ(r.calls, c.want_member) << c.name;
        EXPECT_EQ(plain, c.want_plain) << c.name;
    }
    EXPECT_STREQ(zor_object_handler().get_class_name(), "zor_object_handler");
}

TEST(ObjectHandler, EqualityIsObjectMemberAndUserData) {
    receiver a, b;
    int u1 = 1, u2 = 2;
    // Member handlers compare equal only when object, member and user data all match; plain
    // handlers compare by function and user data.
    zor_object_handler h(&a, &receiver::on_visit, &u1);
    EXPECT_EQ(h, zor_object_handler(&a, &receiver::on_visit, &u1));
    EXPECT_NE(h, zor_object_handler(&b, &receiver::on_visit, &u1));
    EXPECT_NE(h, zor_object_handler(&a, &receiver::on_plain, &u1));
    EXPECT_NE(h, zor_object_handler(&a, &receiver::on_visit, &u2));
    EXPECT_EQ(zor_object_handler(plain_fn, &u1), zor_object_handler(plain_fn, &u1));
    EXPECT_NE(zor_object_handler(plain_fn, &u1), zor_object_handler(plain_fn, &u2));
}

TEST(EventHandler, InvokeAndEquality) {
    std::vector<std::string> plain;
    g_plain_calls = &plain;
    derived_receiver r;
    receiver other;
    int ev = 3, user = 4;
    // tag reads the event pointer as an int, so the address of an int is enough here and the log
    // shows 3.
    zor_event* e = reinterpret_cast<zor_event*>(&ev);

    // This handler holds no user data; it is supplied at invoke, which gives "3/4".
    zor_event_handler h(static_cast<receiver*>(&r), &receiver::on_event);
    h.invoke(e, &user);
    EXPECT_EQ(r.calls, std::vector<std::string>{"event:3/4"});

    zor_event_handler copy = h;
    EXPECT_EQ(copy, h);
    EXPECT_NE(h, zor_event_handler(&other, &receiver::on_event));
    EXPECT_NE(h, zor_event_handler(plain_event_fn));
    EXPECT_EQ(zor_event_handler(plain_event_fn), zor_event_handler(plain_event_fn));
    EXPECT_STREQ(h.get_class_name(), "zor_event_handler");

    zor_event_handler(plain_event_fn).invoke(e, &user);
    EXPECT_EQ(plain, std::vector<std::string>{"efn:3/4"});

    // Object set but no member: nothing happens.
    r.calls.clear();
    zor_event_handler(&r, zor_event_handler::method(nullptr)).invoke(e, &user);
    zor_event_handler().invoke(e, &user);
    EXPECT_TRUE(r.calls.empty());
    // Neither the object without a member nor the empty handler called anything, so the plain log
    // keeps its one earlier entry.
    EXPECT_EQ(plain.size(), 1u);
}

TEST(ZorRef, OwnsWhatItHoldsAndReleasesOnEveryExit) {
    int deaths = 0;
    {
        zor_ref<counted> a(new counted(&deaths));
        // Taking a raw pointer adds one hold, so the count starts at 1.
        EXPECT_EQ(a->get_ref_count(), 1);
        zor_ref<counted> b = a;  // copy: a second hold
        EXPECT_EQ(a->get_ref_count(), 2);
        zor_ref<counted> c = std::move(b);  // move: the hold changes hands
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), a.get());
        EXPECT_EQ(a->get_ref_count(), 2);
        c.reset(c.get());  // resetting to the held object keeps it
        EXPECT_EQ(a->get_ref_count(), 2);
        EXPECT_EQ(deaths, 0);
        c.reset();
        EXPECT_EQ(a->get_ref_count(), 1);
    }
    EXPECT_EQ(deaths, 1) << "the last handle deletes the object";

    // A holder outside the handles keeps it alive past them.
    counted* kept = new counted(&deaths);
    // This hold is outside any handle, so after the handle's scope the count is back to 1 and the
    // object stays alive.
    kept->retain();
    { zor_ref<counted> h(kept); }
    EXPECT_EQ(kept->get_ref_count(), 1);
    EXPECT_EQ(deaths, 1);
    kept->release();
    EXPECT_EQ(deaths, 2);

    // Assignment releases the old object; null handles do nothing.
    zor_ref<counted> x(new counted(&deaths)), y(new counted(&deaths)), none;
    // Assigning y drops x's only hold, deleting its object (death 3), and y's object now has two
    // holds.
    x = y;
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(y->get_ref_count(), 2);
    x = none;
    y = none;
    // Clearing both handles releases y's object once per hold, so it dies only after the second.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(x.get(), nullptr);
}

}  // namespace
