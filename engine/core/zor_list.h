// zor_list<T>: the engine's doubly linked list, walked from head to tail in
// insertion order. Its destructor deletes the nodes (and so destroys the
// values) but never what pointer values point to.
#pragma once
#include <cstdint>
#include <new>

#include "engine/core/zor_object.h"

template <typename T>
class zor_list : public zor_object {
public:
    struct node {
        T value;
        node* prev = nullptr;
        node* next = nullptr;
        explicit node(const T& v) : value(v) {}
    };

    zor_list() = default;
    zor_list(const zor_list&) = delete;
    zor_list& operator=(const zor_list&) = delete;
    ~zor_list() override { clear(); }

    const char* get_class_name() const override { return "zor_list"; }

    int get_count() const { return mcount; }
    bool is_empty() const { return mcount == 0; }
    node* get_head() const { return mhead; }
    node* get_tail() const { return mtail; }

    // Appends a copy of value after the tail; answers the new node, or null
    // when memory runs out.
    node* append(const T& value) {
        node* n = new (std::nothrow) node(value);
        if (!n) return nullptr;
        n->prev = mtail;
        if (mtail) mtail->next = n;
        else mhead = n;
        mtail = n;
        ++mcount;
        return n;
    }

    // The first node (from the head) whose value equals value, or null. The
    // value may be of any type that compares with T (a raw pointer for a list
    // of owning handles).
    template <typename K>
    node* find(const K& value) const {
        for (node* n = mhead; n; n = n->next)
            if (n->value == value) return n;
        return nullptr;
    }

    template <typename K>
    bool contains(const K& value) const {
        return find(value) != nullptr;
    }

    // Unlinks the first node whose value equals value and deletes it; later
    // equal values stay. False when none matched.
    template <typename K>
    bool remove(const K& value) {
        node* n = find(value);
        if (!n) return false;
        remove_node(n);
        return true;
    }

    // Unlinks a node of this list and deletes it; null is ignored.
    void remove_node(node* n) {
        if (!n) return;
        if (n->prev) n->prev->next = n->next;
        else mhead = n->next;
        if (n->next) n->next->prev = n->prev;
        else mtail = n->prev;
        --mcount;
        delete n;
    }

    void clear() {
        node* n = mhead;
        while (n) {
            node* next = n->next;
            delete n;
            n = next;
        }
        mhead = mtail = nullptr;
        mcount = 0;
    }

private:
    node* mhead = nullptr;
    node* mtail = nullptr;
    int32_t mcount = 0;
};
