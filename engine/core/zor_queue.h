// zor_queue<T>: first-in first-out queue of linked nodes. It does not lock; a
// queue shared between threads is locked by its user. It never owns what
// pointer values point to.
#pragma once
#include <cstdint>
#include <new>

template <typename T>
class zor_queue {
public:
    struct node {
        T value;
        node* prev = nullptr;
        node* next = nullptr;
        explicit node(const T& v) : value(v) {}
    };

    zor_queue() = default;
    zor_queue(const zor_queue&) = delete;
    zor_queue& operator=(const zor_queue&) = delete;
    virtual ~zor_queue() { clear(); }

    int get_count() const { return mcount; }
    bool is_empty() const { return mcount == 0; }
    node* get_front() const { return mfront; }
    node* get_back() const { return mback; }

    // Appends at the back; false only when memory runs out.
    bool enqueue(const T& value) {
        node* n = new (std::nothrow) node(value);
        if (!n) return false;
        n->prev = mback;
        if (mback) mback->next = n;
        else mfront = n;
        mback = n;
        ++mcount;
        return true;
    }

    // Takes the front value into out; an empty queue answers false and
    // leaves out untouched.
    bool dequeue(T& out) {
        if (!mfront) return false;
        out = mfront->value;
        remove(mfront);
        return true;
    }

    // Takes and returns the front value; an empty queue is refused: it stays
    // empty and a default T comes back. Callers test the count first.
    T dequeue() {
        T out{};
        dequeue(out);
        return out;
    }

    // Copies the front value without taking it; false when empty.
    bool peek(T& out) const {
        if (!mfront) return false;
        out = mfront->value;
        return true;
    }

    // Unlinks a node of this queue from anywhere in it and deletes it; null is
    // ignored.
    void remove(node* n) {
        if (!n) return;
        if (n->prev) n->prev->next = n->next;
        else mfront = n->next;
        if (n->next) n->next->prev = n->prev;
        else mback = n->prev;
        --mcount;
        delete n;
    }

    // The first node whose value equals value (of T or of a type that compares
    // with T), or null.
    template <typename K>
    node* find(const K& value) const {
        for (node* n = mfront; n; n = n->next)
            if (n->value == value) return n;
        return nullptr;
    }

    void clear() {
        node* n = mfront;
        while (n) {
            node* next = n->next;
            delete n;
            n = next;
        }
        mfront = mback = nullptr;
        mcount = 0;
    }

private:
    node* mfront = nullptr;
    node* mback = nullptr;
    int32_t mcount = 0;
};
