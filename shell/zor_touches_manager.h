// Small integer ids for live touches. A touch is known by its platform key
// (the mouse's or a finger's); ids count up from 1 and, after the largest id,
// start again at 1, skipping ids still held by live touches.
#pragma once

#include <cstdint>
#include <list>

#include "engine/core/zor_math.h"

class zor_touches_manager {
public:
    static constexpr int max_id = 268435454;

    // The id of the touch with this key; a new record with the next free id
    // when there is none.
    int makeid(uint64_t key);
    // As makeid, but a new touch gets `preferred` when no live touch holds it
    // (the mouse is touch 1 whenever it can be).
    int makeid_preferring(uint64_t key, int preferred);
    // The id of the touch, 0 when it is not live.
    int find(uint64_t key) const;
    void remove(uint64_t key);
    // The last point stored for the touch (false when it is not live).
    bool get_point(uint64_t key, zor_spot& out) const;
    void set_point(uint64_t key, const zor_spot& point);
    // The keys of every live touch, oldest first.
    std::list<uint64_t> live_keys() const;
    int count() const { return static_cast<int>(mrecords.size()); }

    // Forgets every record and starts ids at `next` (tests).
    void reset(int next = 1);

private:
    struct record {
        uint64_t key;
        int id;
        zor_spot point;
    };
    bool in_use(int id) const;
    std::list<record> mrecords;
    int mnext = 1;
};
