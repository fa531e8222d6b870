#include "engine/graphics/zor_kept_quads.h"

#include <cstring>

#include "engine/core/zor_state.h"

namespace {
// The keeps' numbers (main thread): those given back are given out first,
// so the render thread's table of them stays as small as the number of
// keeps alive. With no keep alive the numbering starts afresh (as new).
struct owner_numbers {
    std::vector<uint32_t> free;
    uint32_t next = 0;
    int live = 0;
};
owner_numbers g_owners;
// Versions of made quads: never given twice in a process (a number the
// render thread may still hold for an owner must not come back).
uint64_t g_next_version = 0;
}  // namespace

zor_kept_quads::zor_kept_quads() {
    if (g_owners.free.empty()) {
        mowner = g_owners.next++;
    } else {
        mowner = g_owners.free.back();
        g_owners.free.pop_back();
    }
    ++g_owners.live;
}

zor_kept_quads::~zor_kept_quads() {
    if (--g_owners.live == 0) zor_state_renew(g_owners);
    else g_owners.free.push_back(mowner);
}

int zor_kept_quads::live_count() { return g_owners.live; }

void zor_kept_quads::reset(const key& k) {
    mkey = k;
    mmade = std::make_shared<made>();
    mmade->owner = mowner;
    mmade->version = ++g_next_version;
    complete = false;
}

bool zor_kept_quads::key::same(const key& o) const {
    return layout == o.layout && alpha == o.alpha && blend == o.blend &&
           std::memcmp(&mix, &o.mix, sizeof(mix)) == 0 &&
           std::memcmp(view.data(), o.view.data(), sizeof(float) * 16) == 0 &&
           std::memcmp(world.data(), o.world.data(), sizeof(float) * 16) == 0;
}
