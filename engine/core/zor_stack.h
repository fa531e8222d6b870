// zor_stack<T>: a linked stack. Each node links up (towards the top) and down
// (towards the bottom); the iterator walks either way.
#pragma once
#include <cstdint>
#include <new>

template <typename T>
class zor_stack {
public:
    struct node {
        node* up = nullptr;
        node* down = nullptr;
        T value;
        explicit node(const T& v) : value(v) {}
    };

    // Walks from the top down (from_bottom false) or from the bottom up.
    // Use: while (it.next()) { ... it.value() ... }. Once the walk has passed
    // its last node, next keeps answering false.
    class iterator {
    public:
        iterator(node* start, bool from_bottom) : mup(from_bottom), mstart(start) {}
        virtual ~iterator() = default;
        // True while the iterator stands on a node.
        virtual bool is_valid() const { return mcurrent != nullptr; }
        // Moves to the starting node (first call) or the next one; answers
        // whether a node was reached.
        virtual bool next() {
            if (mdone) return false;
            if (!mstarted) {
                mstarted = true;
                mcurrent = mstart;
            } else if (mcurrent) {
                mcurrent = mup ? mcurrent->up : mcurrent->down;
            }
            if (!mcurrent) mdone = true;
            return mcurrent != nullptr;
        }
        node* current() const { return mcurrent; }
        // The current node's value; only while is_valid().
        T& value() const { return mcurrent->value; }

    private:
        bool mup;
        bool mstarted = false;
        bool mdone = false;
        node* mcurrent = nullptr;
        node* mstart;
    };

    zor_stack() = default;
    zor_stack(const zor_stack&) = delete;
    zor_stack& operator=(const zor_stack&) = delete;
    ~zor_stack() { clear(); }

    int get_count() const { return mcount; }
    bool is_empty() const { return mcount == 0; }
    node* get_top() const { return mtop; }
    node* get_bottom() const { return mbottom; }

    // Pushes a copy of value as the new top; false only when memory runs out.
    bool push(const T& value) {
        node* n = new (std::nothrow) node(value);
        if (!n) return false;
        n->down = mtop;
        if (mtop) mtop->up = n;
        else mbottom = n;
        mtop = n;
        ++mcount;
        return true;
    }

    // Takes the top value into out; false (out untouched) when empty.
    bool pop(T& out) {
        if (!mtop) return false;
        node* n = mtop;
        out = n->value;
        mtop = n->down;
        if (mtop) mtop->up = nullptr;
        else mbottom = nullptr;
        --mcount;
        delete n;
        return true;
    }

    // Takes and returns the top value; an empty stack gives a default T.
    T pop() {
        T out{};
        pop(out);
        return out;
    }

    // Copies the top value without taking it; false when empty.
    bool peek(T& out) const {
        if (!mtop) return false;
        out = mtop->value;
        return true;
    }

    void clear() {
        node* n = mtop;
        while (n) {
            node* down = n->down;
            delete n;
            n = down;
        }
        mtop = mbottom = nullptr;
        mcount = 0;
    }

    iterator get_iterator(bool from_bottom = false) const {
        return iterator(from_bottom ? mbottom : mtop, from_bottom);
    }

private:
    node* mtop = nullptr;
    node* mbottom = nullptr;
    int32_t mcount = 0;
};
