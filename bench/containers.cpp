// zor_table lookups against std::unordered_map and zor_array appends against
// std::vector, each timed in the same run and printed as a speed ratio (peer
// time / our time; above 1 means ours is faster).
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_array.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"

namespace {

// Keys spread like the engine's: ids mixed so that they are not sequential.
std::vector<uint32_t> make_keys(int n) {
    std::vector<uint32_t> keys(n);
    uint32_t x = 2463534242u;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        keys[i] = x;
    }
    return keys;
}

// Times `lookups` reads through ours(i) and peer(i) (each answering the value
// found for key index i, or 0) and reports them as a ratio.
template <typename Ours, typename Peer>
void compare_lookups(const char* name, int lookups, int entries, Ours ours, Peer peer) {
    long sum_ours = 0, sum_peer = 0;
    double t_ours = vbench::best_seconds([&] {
        long s = 0;
        for (int i = 0; i < lookups; ++i) s += ours((i * 7) % entries);
        sum_ours = s;
        vbench::keep(s);
    });
    double t_peer = vbench::best_seconds([&] {
        long s = 0;
        for (int i = 0; i < lookups; ++i) s += peer((i * 7) % entries);
        sum_peer = s;
        vbench::keep(s);
    });
    if (sum_ours != sum_peer) std::printf("%s: results differ (%ld vs %ld)\n", name, sum_ours, sum_peer);
    vbench::report(name, t_ours, t_peer, "std::unordered_map", lookups, "lookups/s");
}

template <typename Table, typename Key>
int table_value(const Table& t, const Key& k) {
    int v = 0;
    return t.get(k, v) ? v : 0;
}

template <typename Map, typename Key>
int map_value(const Map& m, const Key& k) {
    auto it = m.find(k);
    return it != m.end() ? it->second : 0;
}

void bench_table_lookups(int entries) {
    const std::vector<uint32_t> keys = make_keys(entries);
    zor_table<uint32_t, int> ours;  // the engine's fixed 1024 buckets
    std::unordered_map<uint32_t, int> peer;
    for (int i = 0; i < entries; ++i) {
        ours.set(keys[i], i);
        peer[keys[i]] = i;
    }
    char name[80];
    std::snprintf(name, sizeof name, "zor_table get, %d entries", entries);
    compare_lookups(name, 1000000, entries, [&](int i) { return table_value(ours, keys[i]); },
                    [&](int i) { return map_value(peer, keys[i]); });
}

// Event-type-like text keys, the engine's most common table key.
void bench_string_lookups(int entries) {
    std::vector<std::string> texts;
    for (int i = 0; i < entries; ++i) texts.push_back("zor.event.type.custom." + std::to_string(i * 7919));
    std::vector<zorcstring> keys;
    keys.reserve(entries);
    for (const auto& t : texts) keys.emplace_back(t.c_str());
    zor_table<zorcstring, int> ours;
    std::unordered_map<std::string, int> peer;
    for (int i = 0; i < entries; ++i) {
        ours.set(keys[i], i);
        peer[texts[i]] = i;
    }
    char name[80];
    std::snprintf(name, sizeof name, "zor_table get, %d text keys", entries);
    compare_lookups(name, 500000, entries, [&](int i) { return table_value(ours, keys[i]); },
                    [&](int i) { return map_value(peer, texts[i]); });
}

void bench_array_append() {
    const int n = 100000;
    const int rounds = 20;
    double t_ours = vbench::best_seconds([&] {
        for (int r = 0; r < rounds; ++r) {
            zor_array<int> a;
            for (int i = 0; i < n; ++i) a.append(i);
            vbench::keep(a.get_data()[n - 1]);
        }
    });
    double t_peer = vbench::best_seconds([&] {
        for (int r = 0; r < rounds; ++r) {
            std::vector<int> v;
            for (int i = 0; i < n; ++i) v.push_back(i);
            vbench::keep(v.data()[n - 1]);
        }
    });
    vbench::report("zor_array append of 100,000 ints", t_ours, t_peer, "std::vector", double(n) * rounds,
                   "appends/s");

    // Elements with a real copy: growth copy-assigns every slot each 32 appends.
    const int ns = 20000;
    const std::string text = "a text longer than the small-string buffer";
    double t_ours_s = vbench::best_seconds([&] {
        zor_array<std::string> a;
        for (int i = 0; i < ns; ++i) a.append(text);
        vbench::keep(a.get_data()[ns - 1]);
    });
    double t_peer_s = vbench::best_seconds([&] {
        std::vector<std::string> v;
        for (int i = 0; i < ns; ++i) v.push_back(text);
        vbench::keep(v.data()[ns - 1]);
    });
    vbench::report("zor_array append of 20,000 strings", t_ours_s, t_peer_s, "std::vector", ns, "appends/s");
}

}  // namespace

int main() {
    bench_table_lookups(100);
    bench_table_lookups(1000);
    bench_table_lookups(20000);
    bench_string_lookups(100);
    bench_string_lookups(1000);
    bench_array_append();
    return 0;
}
