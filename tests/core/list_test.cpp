// zor_list: insertion-order walk, removal of the first equal value, removal
// of nodes at either end, and destruction of owned values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_list.h"
#include "engine/core/zorcstring.h"

namespace {

// Walks head to tail checking each prev link, that the tail is the last node and that the count
// matches, then returns the values.
std::vector<int> walk(const zor_list<int>& l) {
    std::vector<int> v;
    const zor_list<int>::node* prev = nullptr;
    for (auto* n = l.get_head(); n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        v.push_back(n->value);
        prev = n;
    }
    EXPECT_EQ(l.get_tail(), prev);
    EXPECT_EQ(static_cast<int>(v.size()), l.get_count());
    return v;
}

TEST(List, IsAnEngineObjectNamedZorList) {
    zor_list<int> l;
    // The list is a zor_object, reporting "zor_list" as its class name, and starts empty.
    const zor_object& o = l;
    EXPECT_STREQ(o.get_class_name(), "zor_list");
    EXPECT_EQ(l.get_count(), 0);
    EXPECT_EQ(l.get_head(), nullptr);
    EXPECT_EQ(l.get_tail(), nullptr);
}

TEST(List, AppendWalksInInsertionOrder) {
    zor_list<int> l;
    auto* first = l.append(1);
    EXPECT_EQ(l.get_head(), first);
    EXPECT_EQ(l.get_tail(), first);
    for (int v : {2, 3, 4}) l.append(v);
    EXPECT_EQ(walk(l), (std::vector<int>{1, 2, 3, 4}));
}

// Each case builds a list, removes one value and compares the remaining order; only the first
// equal node goes.
TEST(List, RemoveTakesOnlyTheFirstEqualValue) {
    struct remove_case {
        std::vector<int> start;
        int value;
        bool found;
        std::vector<int> left;
    } cases[] = {
        {{1, 2, 3}, 1, true, {2, 3}},           // head
        {{1, 2, 3}, 3, true, {1, 2}},           // tail
        {{1, 2, 3}, 2, true, {1, 3}},           // middle
        {{7, 1, 7, 7}, 7, true, {1, 7, 7}},     // later equal values stay
        {{1, 2}, 9, false, {1, 2}},             // absent
        {{5}, 5, true, {}},                     // the only node
        {{}, 5, false, {}},                     // empty list
    };
    for (const auto& c : cases) {
        zor_list<int> l;
        for (int v : c.start) l.append(v);
        EXPECT_EQ(l.remove(c.value), c.found);
        EXPECT_EQ(walk(l), c.left);
    }
}

TEST(List, RemoveNodeAndClear) {
    zor_list<int> l;
    for (int v : {1, 2, 3, 4}) l.append(v);
    // Removing the head and the tail relinks the ends; a null node is ignored.
    l.remove_node(l.get_head());
    l.remove_node(l.get_tail());
    l.remove_node(nullptr);
    EXPECT_EQ(walk(l), (std::vector<int>{2, 3}));
    EXPECT_TRUE(l.contains(3));
    EXPECT_EQ(l.find(4), nullptr);
    // A walk that removes takes the next link first.
    for (int v = 10; v < 20; ++v) l.append(v);
    for (auto* n = l.get_head(); n;) {
        auto* next = n->next;
        // Removes every odd value: 3 and 11 to 19, leaving 2 and the even values 10 to 18.
        if (n->value % 2) l.remove_node(n);
        n = next;
    }
    EXPECT_EQ(walk(l), (std::vector<int>{2, 10, 12, 14, 16, 18}));
    l.clear();
    EXPECT_EQ(walk(l), std::vector<int>{});
    l.append(1);  // usable after clearing
    EXPECT_EQ(walk(l), std::vector<int>{1});
}

TEST(List, DestroysOwnedValuesNotPointees) {
    // A static is used because a local class cannot refer to the test's locals.
    static int destroyed = 0;
    struct counted {
        ~counted() { ++destroyed; }
    };
    counted kept;
    {
        // Destroying a list of pointers must not destroy what they point to.
        zor_list<counted*> pointers;
        pointers.append(&kept);
        pointers.append(&kept);
    }
    EXPECT_EQ(destroyed, 0);  // pointed-to objects are the user's

    auto* strings = new zor_list<zorcstring>();
    // Twenty equal strings; remove takes only the first, leaving 19.
    for (int i = 0; i < 20; ++i) strings->append(zorcstring("a value the list owns"));
    EXPECT_TRUE(strings->remove(zorcstring("a value the list owns")));
    EXPECT_EQ(strings->get_count(), 19);
    zor_object* as_object = strings;
    delete as_object;  // the destructor is virtual through zor_object
}

}  // namespace
