// The kept quads of drawers (zor_kept_quads), resident in one GL buffer
// (render thread). Each keep has a room there under its number, holding the
// version of its quads last uploaded; a frame places every keep it draws
// before its draws, and only a keep whose version the room does not hold is
// uploaded. A room is a little larger than its quads (the rest are quads
// without area, which draw nothing), so a text that changes keeps its room
// and the keeps a frame draws one after another stay one after another in
// the buffer, where one merged call draws them as it drew them from the
// frame's stream. A room a frame did not place is given back at its end and
// cleared, so a merged call draws across it. When rooms that moved or came
// anew break that order, the frame lays every room anew in its own order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/graphics/zor_stream_vertex.h"

class zor_resident_quads {
public:
    zor_resident_quads() {}
    ~zor_resident_quads() {}
    zor_resident_quads(const zor_resident_quads&) = delete;
    zor_resident_quads& operator=(const zor_resident_quads&) = delete;

    // place() answers this when the buffer has no free room that large.
    static constexpr int32_t full = -2;

    // The quads of room given to n quads.
    static int32_t room_for(int32_t quads);
    // A frame begins: the buffer holds at least `rooms` quads (the rooms of
    // every keep the frame places), grown (and emptied) when it did not;
    // false when GL gives no buffer.
    bool begin_frame(int64_t rooms);
    // Where the version's quads lie (their room's first quad), uploaded when
    // the owner's room does not hold it; *room is the room's size. -1 when
    // they cannot be placed (the owner was placed with another version in
    // this frame: drawn from client memory then); `full` when no free room
    // fits (empty_rooms, then place again).
    // A new room is taken at quad `near` when it is free (the end of the
    // room of the keep drawn before; -1: anywhere).
    int32_t place(uint32_t owner, uint64_t version, const zor_stream_texture_vertex* vertices, int32_t quads,
                  int32_t near, int32_t* room);
    // Whether the quads [from, to) are all free (quads without area, which a
    // merged call may draw across).
    bool free_between(int32_t from, int32_t to) const;
    // Gives back every room: the next placements lie one after another.
    void empty_rooms();
    // The frame's placements are done: the rooms of owners it did not place
    // are given back.
    void end_frame();
    // Deletes the buffer and forgets everything (a GL context of the share
    // group current).
    void release();

    // The breaks (keeps drawn one after another whose rooms do not follow
    // each other) the last laying of every room in a frame's order left,
    // and how many more are borne before the rooms are laid anew.
    static constexpr int tolerated_breaks = 0;
    int laid_breaks() const { return mlaid_breaks; }
    void set_laid_breaks(int n) { mlaid_breaks = n; }

    unsigned buffer() const { return mbuffer; }
    // What the current frame uploaded: bytes and quads (with the quads
    // without area written after them).
    int32_t uploaded_quads() const { return int32_t(muploaded_quads); }
    // Owners holding a room, and the buffer's size in quads (tests).
    int rooms_held() const;
    int32_t capacity() const { return mcapacity; }

private:
    struct entry {
        int32_t at = 0, room = 0;  // room 0: none
        int32_t filled = 0;         // the quads with area at its start
        uint64_t version = 0;
        uint64_t frame = 0;  // the last frame that placed it
        // The placed owners, most recently placed first.
        int32_t newer = -1, older = -1;
        bool linked = false;
    };
    struct span {
        int32_t at, count;
    };
    int32_t allocate(int32_t quads, int32_t near);
    // Frees a room, clearing the `filled` quads with area at its start.
    void give_back(int32_t at, int32_t quads, int32_t filled);
    void unlink(uint32_t owner);
    // Writes `quads` quads at quad `at`, then quads without area to
    // span_quads.
    void upload(int32_t at, int32_t span_quads, const zor_stream_texture_vertex* vertices, int32_t quads);

    unsigned mbuffer = 0;
    int32_t mcapacity = 0;
    std::vector<entry> mentries;  // by owner
    std::vector<span> mfree;      // sorted by start, none adjacent
    int32_t mnewest = -1, moldest = -1;
    uint64_t mframe = 0;
    size_t muploaded_quads = 0;
    int mlaid_breaks = 0;
    std::vector<zor_stream_texture_vertex> mstaging;
};
