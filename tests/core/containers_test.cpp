// zor_array, zor_queue and zor_stack: growth in steps of 32, snapshots,
// FIFO/LIFO order, and refusal on empty containers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_queue.h"
#include "engine/core/zor_stack.h"

namespace {

// Reads each element through operator[] for indices below get_count, so a test can check the whole
// contents with one vector comparison.
std::vector<int> contents(const zor_array<int>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.get_count(); ++i) v.push_back(a[i]);
    return v;
}

// Drains the iterator into a vector, then checks that another next after the end still returns
// false.
std::vector<int> iterate(const zor_array<int>& a, bool reverse) {
    std::vector<int> v;
    auto it = a.get_iterator(reverse);
    int x;
    while (it.next(x)) v.push_back(x);
    EXPECT_FALSE(it.next(x));
    return v;
}

TEST(Array, StartsWith32SlotsAndDoublesWhenFull) {
    zor_array<int> a;
    EXPECT_EQ(a.get_capacity(), 32);
    EXPECT_EQ(a.get_count(), 0);
    // The first 32 appends fill the starting block, and the capacity stays at 32 until the 33rd
    // element arrives.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(a.append(i));
    EXPECT_EQ(a.get_capacity(), 32);
    ASSERT_TRUE(a.append(32));  // the 33rd element
    EXPECT_EQ(a.get_capacity(), 64);
    EXPECT_EQ(a.get_count(), 33);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(a[i], i);
    // Indices 33 to 64 bring the count to 65, one past 64, so the capacity doubles again to 128.
    for (int i = 33; i < 65; ++i) a.append(i);
    EXPECT_EQ(a.get_capacity(), 128);
    // Geometric growth: 100,000 appends regrow only a dozen times.
    int regrowths = 0;
    // last holds the capacity seen so far, and each change counts as one regrowth. Doubling from
    // 128 reaches 131072 after 10 regrowths, which holds 100,000 elements, so 12 leaves room.
    for (int i = 65, last = a.get_capacity(); i < 100000; ++i) {
        ASSERT_TRUE(a.append(i));
        if (a.get_capacity() != last) ++regrowths, last = a.get_capacity();
    }
    EXPECT_LE(regrowths, 12);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(a[i], i);
}

TEST(Array, AppendArrayGrowsToCapacityPlusCountPlus32) {
    struct growth_case {
        int have, add, want_capacity;
    } cases[] = {
        {0, 0, 32},     // nothing to add
        {10, 21, 32},   // 31 < 32: fits
        {10, 22, 86},   // 32 reaches the capacity: 32 + 22 + 32
        {30, 40, 104},  // 32 + 40 + 32
    };
    // Each case appends all of b (add elements) to a (have elements) in one call. Growth starts
    // when have + add reaches the capacity, not only when it passes it, and the new capacity is
    // the old one plus add plus 32.
    for (const auto& c : cases) {
        zor_array<int> a, b;
        for (int i = 0; i < c.have; ++i) a.append(i);
        for (int i = 0; i < c.add; ++i) b.append(1000 + i);
        ASSERT_TRUE(a.append(b));
        EXPECT_EQ(a.get_capacity(), c.want_capacity) << c.have << "+" << c.add;
        ASSERT_EQ(a.get_count(), c.have + c.add);
        for (int i = 0; i < c.have; ++i) EXPECT_EQ(a[i], i);
        for (int i = 0; i < c.add; ++i) EXPECT_EQ(a[c.have + i], 1000 + i);
    }
}

TEST(Array, AppendToItself) {
    zor_array<int> a;
    for (int i = 0; i < 20; ++i) a.append(i);
    ASSERT_TRUE(a.append(a));  // 40 reaches 32: grows while reading itself
    ASSERT_EQ(a.get_count(), 40);
    // Elements 20 to 39 repeat 0 to 19, so the appended half holds the values the array had before
    // it grew.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(a[i], i % 20);
    zor_array<std::string> s;
    for (int i = 0; i < 32; ++i) s.append(std::to_string(i));
    ASSERT_TRUE(s.append(s[0]));  // an element of the array itself, on growth
    EXPECT_EQ(s[32], "0");
}

TEST(Array, CopiesAreIndependent) {
    zor_array<std::string> a;
    for (int i = 0; i < 40; ++i) a.append("v" + std::to_string(i));
    // The copy takes the source's capacity, 64 for 40 elements. A write to the copy leaves the
    // source unchanged.
    zor_array<std::string> b(a);
    EXPECT_EQ(b.get_capacity(), a.get_capacity());
    ASSERT_EQ(b.get_count(), 40);
    b[0] = "changed";
    EXPECT_EQ(a[0], "v0");
    zor_array<std::string> c;
    c.append("x");
    // Assigning over a one-element array replaces its contents with all 40 elements of a.
    c = a;
    EXPECT_EQ(c.get_count(), 40);
    EXPECT_EQ(c[39], "v39");
    zor_array<std::string>& same = c;
    c = same;  // self-assignment keeps the contents
    EXPECT_EQ(c[39], "v39");
}

TEST(Array, IteratorIsASnapshotForwardOrReverse) {
    zor_array<int> a;
    EXPECT_TRUE(iterate(a, false).empty());  // empty array yields nothing
    EXPECT_TRUE(iterate(a, true).empty());
    for (int v : {1, 2, 3}) a.append(v);
    EXPECT_EQ(iterate(a, false), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(iterate(a, true), (std::vector<int>{3, 2, 1}));

    // The iterator is taken before the edits below. It still yields 1, 2, 3 after the array is
    // overwritten, extended and cleared.
    auto it = a.get_iterator();
    a[0] = 100;
    a.append(4);
    a.clear();
    std::vector<int> seen;
    int x;
    while (it.next(x)) seen.push_back(x);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(Array, CheckedAccessSetRemove) {
    zor_array<int> a;
    for (int v : {5, 6, 7}) a.append(v);
    int out = -1;
    // An out-of-range get returns false and leaves out untouched, so the -1 survives both calls.
    EXPECT_FALSE(a.get(-1, out));
    EXPECT_FALSE(a.get(3, out));
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(a.get(2, out));
    EXPECT_EQ(out, 7);

    EXPECT_EQ(a.index_of(6), 1);
    EXPECT_EQ(a.index_of(9), -1);
    // Removing index 1 shifts 7 down into its place, and the count drops to 2.
    EXPECT_TRUE(a.remove_at(1));
    EXPECT_EQ(contents(a), (std::vector<int>{5, 7}));
    EXPECT_FALSE(a.remove_at(2));
    EXPECT_FALSE(a.remove_at(-1));

    // set past the count extends it, filling the gap with defaults.
    EXPECT_FALSE(a.set(-1, 1));
    // With a count of 2, set(4, 9) writes index 4 and fills indices 2 and 3 with int's default 0,
    // so the count becomes 5.
    EXPECT_TRUE(a.set(4, 9));
    EXPECT_EQ(contents(a), (std::vector<int>{5, 7, 0, 0, 9}));
    // Index 70 needs 71 slots, and the capacity lands on 96, three steps of 32.
    EXPECT_TRUE(a.set(70, 1));
    EXPECT_EQ(a.get_count(), 71);
    EXPECT_EQ(a.get_capacity(), 96);
    EXPECT_EQ(a[69], 0);
    // clear resets the count but keeps the 96-slot block.
    a.clear();
    EXPECT_EQ(a.get_count(), 0);
    EXPECT_EQ(a.get_capacity(), 96);
}

TEST(Queue, FifoOrderAndEnds) {
    zor_queue<int> q;
    for (int v : {1, 2, 3}) EXPECT_TRUE(q.enqueue(v));
    EXPECT_EQ(q.get_count(), 3);
    // enqueue adds at the back. get_front and get_back return nodes whose value field holds the
    // element.
    EXPECT_EQ(q.get_front()->value, 1);
    EXPECT_EQ(q.get_back()->value, 3);
    EXPECT_EQ(q.dequeue(), 1);
    EXPECT_EQ(q.dequeue(), 2);
    EXPECT_EQ(q.dequeue(), 3);
    // Dequeuing the last node leaves front, back and count at null, null, 0.
    EXPECT_EQ(q.get_front(), nullptr);
    EXPECT_EQ(q.get_back(), nullptr);
    EXPECT_EQ(q.get_count(), 0);
    q.enqueue(4);  // usable again after emptying
    // With a single element, the front and the back are the same node.
    EXPECT_EQ(q.get_front(), q.get_back());
}

TEST(Queue, EmptyDequeueIsRefused) {
    zor_queue<std::string> q;
    std::string out = "untouched";
    // A refused dequeue or peek leaves the out argument unchanged.
    EXPECT_FALSE(q.dequeue(out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(q.peek(out));
    EXPECT_EQ(q.dequeue(), "");  // default value, queue stays sane
    EXPECT_EQ(q.get_count(), 0);
    zor_queue<int*> qp;
    // For a pointer element type, the default returned on empty is nullptr.
    EXPECT_EQ(qp.dequeue(), nullptr);
    EXPECT_EQ(qp.get_count(), 0);
}

TEST(Queue, RemoveFromAnywhere) {
    struct remove_case {
        int which;  // index of the node to remove
        std::vector<int> left;
    } cases[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}};
    for (const auto& c : cases) {
        zor_queue<int> q;
        for (int v : {1, 2, 3}) q.enqueue(v);
        auto* n = q.get_front();
        // Follows next links from the front to reach the node at position which: 0 is the front
        // and 2 is the back.
        for (int i = 0; i < c.which; ++i) n = n->next;
        q.remove(n);
        std::vector<int> got;
        for (auto* m = q.get_front(); m; m = m->next) got.push_back(m->value);
        EXPECT_EQ(got, c.left);
        EXPECT_EQ(q.get_count(), 2);
        // After a removal at either end, the new ends keep null outward links. Removing the last
        // node moves the back to the node before it.
        EXPECT_EQ(q.get_back()->value, c.left.back());
        EXPECT_EQ(q.get_back()->next, nullptr);
        EXPECT_EQ(q.get_front()->prev, nullptr);
    }
    zor_queue<int> q;
    q.enqueue(1);
    // find returns the node holding 1. Removing it empties the queue, and remove(nullptr) then
    // changes nothing.
    q.remove(q.find(1));
    q.remove(nullptr);
    EXPECT_EQ(q.get_count(), 0);
    EXPECT_EQ(q.get_back(), nullptr);
}

TEST(Queue, ClearAndDestroyWithOwnedValues) {
    zor_queue<std::string> q;
    for (int i = 0; i < 100; ++i) q.enqueue(std::string(50, 'a' + i % 26));
    q.clear();
    EXPECT_EQ(q.get_count(), 0);
    EXPECT_EQ(q.get_front(), nullptr);
    for (int i = 0; i < 10; ++i) q.enqueue("left for the destructor");
}

std::vector<int> walk(const zor_stack<int>& s, bool from_bottom) {
    std::vector<int> v;
    // With from_bottom false, the walk starts at the top, the most recent push.
    auto it = s.get_iterator(from_bottom);
    EXPECT_FALSE(it.is_valid());  // before the first step
    while (it.next()) {
        EXPECT_TRUE(it.is_valid());
        v.push_back(it.value());
    }
    EXPECT_FALSE(it.is_valid());
    EXPECT_FALSE(it.next());  // stays at the end
    return v;
}

TEST(Stack, LifoOrderAndIterators) {
    zor_stack<int> s;
    EXPECT_TRUE(walk(s, false).empty());
    for (int v : {1, 2, 3}) EXPECT_TRUE(s.push(v));
    EXPECT_EQ(s.get_count(), 3);
    EXPECT_EQ(s.get_top()->value, 3);
    EXPECT_EQ(s.get_bottom()->value, 1);
    // Top-down order is push order reversed. Bottom-up order matches push order.
    EXPECT_EQ(walk(s, false), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(walk(s, true), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.pop(), 3);
    EXPECT_EQ(walk(s, true), (std::vector<int>{1, 2}));
    EXPECT_EQ(s.pop(), 2);
    EXPECT_EQ(s.pop(), 1);
    EXPECT_EQ(s.get_top(), nullptr);
    EXPECT_EQ(s.get_bottom(), nullptr);
    EXPECT_EQ(s.get_count(), 0);
}

TEST(Stack, EmptyPopGivesDefault) {
    zor_stack<int> s;
    // Popping an empty stack returns int's default 0 and leaves the count at 0.
    EXPECT_EQ(s.pop(), 0);
    int out = 7;
    EXPECT_FALSE(s.pop(out));
    EXPECT_EQ(out, 7);
    EXPECT_FALSE(s.peek(out));
    EXPECT_EQ(s.get_count(), 0);
    s.push(5);
    // peek copies the top value without removing it, so the count stays 1.
    EXPECT_TRUE(s.peek(out));
    EXPECT_EQ(out, 5);
    EXPECT_EQ(s.get_count(), 1);
}

TEST(Stack, ClearResets) {
    zor_stack<std::string> s;
    for (int i = 0; i < 50; ++i) s.push(std::string(40, 'x'));
    s.clear();
    EXPECT_EQ(s.get_count(), 0);
    EXPECT_EQ(s.get_top(), nullptr);
    EXPECT_EQ(s.get_bottom(), nullptr);
    s.push("again");
    // After clear and one push, the top and the bottom are the same node.
    EXPECT_EQ(s.get_top(), s.get_bottom());
}

}  // namespace
