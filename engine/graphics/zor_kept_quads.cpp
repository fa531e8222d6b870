#include "engine/graphics/zor_kept_quads.h"

#include <cstring>

namespace {
// The keeps' numbers (main thread): those given back are given out first,
// so the render thread's table of them stays as small as the number of
// keeps alive. With no keep alive the numbering starts afresh.
std::vector<uint32_t> g_free_owners;
uint32_t g_next_owner = 0;
int g_live = 0;
// Versions of made quads: never given twice in a process (a number the
// render thread may still hold for an owner must not come back).
uint64_t g_next_version = 0;
}  // namespace

zor_kept_quads::zor_kept_quads() {
    if (g_free_owners.empty()) {
        mowner = g_next_owner++;
    } else {
        mowner = g_free_owners.back();
        g_free_owners.pop_back();
    }
    ++g_live;
}

zor_kept_quads::~zor_kept_quads() {
    if (--g_live == 0) {
        std::vector<uint32_t>().swap(g_free_owners);
        g_next_owner = 0;
    } else {
        g_free_owners.push_back(mowner);
    }
}

int zor_kept_quads::live_count() { return g_live; }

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
