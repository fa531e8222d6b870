#include "engine/graphics/zor_resident_quads.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/zor_gl.h"

int32_t zor_resident_quads::room_for(int32_t quads) {
    // A quarter more (at least two), in fours: a text that gains a glyph or
    // two stays in its room.
    const int64_t room = int64_t(quads) + std::max<int64_t>(2, quads / 4);
    return int32_t(std::min<int64_t>((room + 3) / 4 * 4, INT32_MAX / 8));
}

bool zor_resident_quads::begin_frame(int64_t rooms) {
    ++mframe;
    muploaded_quads = 0;
    if (mbuffer && rooms <= mcapacity) return true;
    // A buffer of half as much again, so that a growing scene grows it
    // seldom; its contents go (GL cannot copy between buffers here), so
    // every room goes too and the frame places them anew.
    const int64_t want = std::max<int64_t>({rooms + rooms / 2, int64_t(mcapacity) * 2, 1024});
    const int64_t bytes = want * 4 * int64_t(sizeof(zor_stream_texture_vertex));
    if (want > INT32_MAX / 8 || bytes > int64_t(1) << 30) return false;
    if (!mbuffer) {
        zor_gl.GenBuffers(1, &mbuffer);
        if (!mbuffer) return false;
    }
    zor_gl_bind_buffers(mbuffer, 0);
    // Errors left by earlier calls are not this allocation's.
    for (int i = 0; i < 8 && zor_gl.GetError() != GL_NO_ERROR; ++i) {
    }
    // Quads without area everywhere (see give_back).
    {
        const std::vector<char> zeros(size_t(bytes), 0);
        zor_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), zeros.data(), GL_DYNAMIC_DRAW);
    }
    if (zor_gl.GetError() != GL_NO_ERROR) {
        release();
        return false;
    }
    mcapacity = int32_t(want);
    empty_rooms();
    return true;
}

void zor_resident_quads::empty_rooms() {
    for (entry& e : mentries) e = entry();
    mnewest = moldest = -1;
    mfree.clear();
    if (mcapacity > 0) mfree.push_back(span{0, mcapacity});
}

int32_t zor_resident_quads::allocate(int32_t quads, int32_t near) {
    // Right at `near` when the free span there has the room: the keep then
    // follows the one drawn before it.
    auto it = std::upper_bound(mfree.begin(), mfree.end(), near, [](int32_t a, const span& s) { return a < s.at; });
    if (near >= 0 && it != mfree.begin()) {
        span& s = *(it - 1);
        if (near < s.at + s.count && s.at + s.count - near >= quads) {
            if (near == s.at) {
                s.at += quads;
                s.count -= quads;
                if (s.count == 0) mfree.erase(it - 1);
            } else {
                const span after{near + quads, s.at + s.count - near - quads};
                s.count = near - s.at;
                if (after.count > 0) mfree.insert(it, after);
            }
            return near;
        }
    }
    for (size_t i = 0; i < mfree.size(); ++i) {
        span& s = mfree[i];
        if (s.count < quads) continue;
        const int32_t at = s.at;
        s.at += quads;
        s.count -= quads;
        if (s.count == 0) mfree.erase(mfree.begin() + std::ptrdiff_t(i));
        return at;
    }
    return -1;
}

bool zor_resident_quads::free_between(int32_t from, int32_t to) const {
    if (from == to) return true;
    if (from > to) return false;
    auto it = std::upper_bound(mfree.begin(), mfree.end(), from, [](int32_t a, const span& s) { return a < s.at; });
    if (it == mfree.begin()) return false;
    const span& s = *(it - 1);
    return to <= s.at + s.count;
}

void zor_resident_quads::give_back(int32_t at, int32_t quads, int32_t filled) {
    if (quads <= 0) return;
    // A free span holds quads without area only, so a merged call may draw
    // across it.
    if (filled > 0) upload(at, filled, nullptr, 0);
    auto it = std::lower_bound(mfree.begin(), mfree.end(), at, [](const span& s, int32_t a) { return s.at < a; });
    it = mfree.insert(it, span{at, quads});
    // Joined with the free spans on either side.
    if (it + 1 != mfree.end() && it->at + it->count == (it + 1)->at) {
        it->count += (it + 1)->count;
        mfree.erase(it + 1);
    }
    if (it != mfree.begin() && (it - 1)->at + (it - 1)->count == it->at) {
        (it - 1)->count += it->count;
        mfree.erase(it);
    }
}

void zor_resident_quads::unlink(uint32_t owner) {
    entry& e = mentries[owner];
    if (!e.linked) return;
    if (e.newer >= 0) mentries[size_t(e.newer)].older = e.older;
    else mnewest = e.older;
    if (e.older >= 0) mentries[size_t(e.older)].newer = e.newer;
    else moldest = e.newer;
    e.newer = e.older = -1;
    e.linked = false;
}

void zor_resident_quads::upload(int32_t at, int32_t span_quads, const zor_stream_texture_vertex* vertices,
                                int32_t quads) {
    // The quads, then quads without area (every corner at the origin) to
    // the span's end: one call.
    const size_t n = size_t(span_quads) * 4;
    if (mstaging.size() < n) mstaging.resize(n);
    if (quads > 0)
        std::memcpy(static_cast<void*>(mstaging.data()), vertices,
                    size_t(quads) * 4 * sizeof(zor_stream_texture_vertex));
    std::memset(static_cast<void*>(mstaging.data() + size_t(quads) * 4), 0,
                (n - size_t(quads) * 4) * sizeof(zor_stream_texture_vertex));
    zor_gl_bind_buffers(mbuffer, 0);
    zor_gl.BufferSubData(GL_ARRAY_BUFFER, GLintptr(size_t(at) * 4 * sizeof(zor_stream_texture_vertex)),
                         GLsizeiptr(n * sizeof(zor_stream_texture_vertex)), mstaging.data());
    muploaded_quads += size_t(span_quads);
}

int32_t zor_resident_quads::place(uint32_t owner, uint64_t version, const zor_stream_texture_vertex* vertices,
                                  int32_t quads, int32_t near, int32_t* room) {
    if (!mbuffer || quads <= 0 || !vertices) return -1;
    if (owner >= mentries.size()) mentries.resize(size_t(owner) + 1);
    entry& e = mentries[owner];
    // A keep drawn twice in a frame with two versions: its room holds the
    // first, the second is drawn from client memory.
    if (e.frame == mframe && e.room > 0 && e.version != version) return -1;
    if (e.room > 0 && e.version == version) {
        e.frame = mframe;
        unlink(owner);
    } else {
        const int32_t need = room_for(quads);
        // A room too small, or much too large, for the new quads is
        // given back for one that fits.
        if (e.room > 0 && (e.room < quads || e.room > 2 * need)) {
            give_back(e.at, e.room, e.filled);
            e.room = 0;
            e.filled = 0;
        }
        // A new room is written whole (what lay there is another's); in its
        // own room a keep writes its quads and clears what its last
        // version had past them.
        int32_t written = std::max(quads, e.filled);
        if (e.room == 0) {
            const int32_t at = allocate(need, near);
            if (at < 0) return full;
            e.at = at;
            e.room = need;
            written = need;
        }
        upload(e.at, written, vertices, quads);
        e.filled = quads;
        e.version = version;
        e.frame = mframe;
        unlink(owner);
    }
    // The most recently placed first.
    e.older = mnewest;
    e.newer = -1;
    if (mnewest >= 0) mentries[size_t(mnewest)].newer = int32_t(owner);
    else moldest = int32_t(owner);
    mnewest = int32_t(owner);
    e.linked = true;
    *room = e.room;
    return e.at;
}

void zor_resident_quads::end_frame() {
    while (moldest >= 0 && mentries[size_t(moldest)].frame != mframe) {
        const uint32_t owner = uint32_t(moldest);
        entry& e = mentries[owner];
        unlink(owner);
        give_back(e.at, e.room, e.filled);
        e = entry();
    }
    // No keep drawn any more: the buffer goes too.
    if (mnewest < 0 && mbuffer) release();
}

int zor_resident_quads::rooms_held() const {
    int n = 0;
    for (const entry& e : mentries) n += e.room > 0;
    return n;
}

void zor_resident_quads::release() {
    if (mbuffer) {
        zor_gl_bind_buffers(0, 0);
        zor_gl.DeleteBuffers(1, &mbuffer);
    }
    mbuffer = 0;
    mcapacity = 0;
    std::vector<entry>().swap(mentries);
    std::vector<span>().swap(mfree);
    std::vector<zor_stream_texture_vertex>().swap(mstaging);
    mnewest = moldest = -1;
    muploaded_quads = 0;
    mframe = 0;
    mlaid_breaks = 0;
}
