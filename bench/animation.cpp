// Frame animations: reading a generated 5 MB file of each format, against a
// plain loop that reads the same bytes as the same little-endian fields and
// keeps nothing; and frames advanced per second for 1,000 playing movie
// clips ticked by the engine's ticker, against a plain loop that keeps the
// same counters (elapsed time, frame, advances left) in an array.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_gl.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_drawable_movieclip.h"

namespace {


struct writer {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
};

std::vector<uint8_t> tiny_tex() {
    std::vector<uint8_t> f(64 + 16 * 16 * 4, 0xff);
    std::memset(f.data(), 0, 64);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    f[40] = f[42] = f[44] = f[46] = 16;
    const uint32_t n = 16 * 16 * 4;
    std::memcpy(&f[60], &n, 4);
    return f;
}

// 200 actions x 100 frames x 24 parts of 11 bytes: about 5.3 MB.
std::vector<uint8_t> big_sad() {
    writer w;
    const std::vector<uint8_t> tex = tiny_tex();
    w.u8(0), w.u8(0), w.u8(2), w.u16(0), w.u16(0), w.u16(0), w.u8(0);
    w.u32(uint32_t(tex.size()));
    w.b.insert(w.b.end(), tex.begin(), tex.end());
    w.u16(1), w.u8(0), w.u32(0), w.u32(uint32_t(tex.size() - 1));
    w.u16(4);
    for (int i = 0; i < 4; ++i) w.u16(0), w.u16((i & 1) * 8), w.u16((i >> 1) * 8), w.u16(8), w.u16(8);
    w.u16(200);
    for (int a = 0; a < 200; ++a) {
        w.u16(a), w.u16(25), w.u8(100);
        for (int f = 0; f < 100; ++f) {
            w.u8(24);
            for (int p = 0; p < 24; ++p) w.u16(p & 3), w.u16(p * 3), w.u16(f), w.u32(0), w.u8(255);
        }
    }
    return w.b;
}

// 40 actions x 40 frames x 10 parts of 340 bytes: about 5.4 MB.
std::vector<uint8_t> big_anx() {
    writer w;
    w.b.assign(64, 0);
    std::memcpy(w.b.data(), "anx\0", 4);
    const std::vector<uint8_t> tex = tiny_tex();
    w.u32(1), w.u32(0), w.u32(uint32_t(tex.size())), w.u16(0), w.u16(0);
    w.u32(40);
    for (int a = 0; a < 40; ++a) {
        w.u16(a), w.u16(25), w.u16(40), w.u16(0);
        for (int i = 0; i < 8; ++i) w.u16(8);
        for (int f = 0; f < 40; ++f) {
            w.u16(10), w.u16(0), w.u16(0), w.u16(0);
            for (int i = 0; i < 4; ++i) w.u16(0);
            for (int p = 0; p < 10; ++p) {
                w.u8(0), w.u8(255), w.u16(0), w.f32(0), w.u16(p), w.u16(f), w.u16(0), w.u16(0), w.u16(8), w.u16(8);
                for (int k = 0; k < 80; ++k) w.f32(float(k));
            }
        }
    }
    const uint32_t d = uint32_t(w.b.size() - 64);
    std::memcpy(&w.b[60], &d, 4);
    w.b.insert(w.b.end(), tex.begin(), tex.end());
    return w.b;
}

// The peer: the same bytes read as 16-bit little-endian fields into a sum.
uint64_t plain_read(const std::vector<uint8_t>& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8;
    return sum;
}

void parse_bench(const char* name, const std::vector<uint8_t>& file, bool anx) {
    const zor_buffer bytes(file.data(), int32_t(file.size()), ZOR_BUFFER_REFX);
    bool ok = true;
    const double ours = vbench::best_seconds([&] {
        if (anx) {
            zor_anx* a = zor_anx::parse("bench.anx", bytes);
            ok = ok && a;
            delete a;
        } else {
            zor_sad* a = zor_sad::parse("bench.sad", bytes);
            ok = ok && a;
            delete a;
        }
    });
    uint64_t sum = 0;
    const double peer = vbench::best_seconds([&] { sum += plain_read(file); });
    vbench::keep(sum);
    if (!ok) std::printf("%s: the generated file did not load\n", name);
    vbench::report(name, ours, peer, "plain 16-bit read of the same bytes", double(file.size()) / 1e6, "MB");
}

class count_listener : public zor_drawable_movieclip_notifiy {
public:
    void on_frame_changed(zor_drawable_movieclip*, int) override { ++frames; }
    void on_play_end(zor_drawable_movieclip*) override {}
    long frames = 0;
};

// The peer's clip: the counters a clip keeps, in a plain array.
struct plain_clip {
    float elapsed = 0;
    int current = -1;
    int count = 8;
    int remaining = -1;
};

void clip_bench() {
    constexpr int clips = 1000, ticks = 400;
    zor_ticker_init();
    const std::vector<uint8_t> file = big_sad();
    zor_ref<zor_sad> anim(
        zor_sad::parse("bench-clips.sad", zor_buffer(file.data(), int32_t(file.size()), ZOR_BUFFER_REFX)));
    count_listener listener;
    std::vector<zor_ref<zor_drawable_movieclip>> all;
    for (int i = 0; i < clips; ++i) {
        all.emplace_back(new zor_drawable_movieclip(anim.get(), i % 200, -1, &listener, 100));
        all.back()->on_enter_stage();
    }
    // 10.5 ms ticks at 10 ms a frame: one advance per clip and tick.
    const double ours = vbench::best_seconds([&] {
        for (int t = 0; t < ticks; ++t) zor_ticker_update(0.0105f);
    });
    std::vector<plain_clip> plain(clips);
    long peer_frames = 0;
    const double peer = vbench::best_seconds([&] {
        for (int t = 0; t < ticks; ++t)
            for (plain_clip& c : plain) {
                c.elapsed += 0.0105f;
                while (c.elapsed > 0.01f) {
                    c.elapsed -= 0.01f;
                    if (--c.remaining == 0) break;
                    c.current = c.current >= c.count - 1 || c.current < 0 ? 0 : c.current + 1;
                    ++peer_frames;
                }
            }
    });
    vbench::keep(peer_frames);
    if (listener.frames < long(clips) * ticks) std::printf("clips: only %ld frame changes\n", listener.frames);
    vbench::report("frames advanced, 1,000 playing clips", ours, peer, "plain counter loop",
                   double(clips) * ticks / 1e6, "M frames");
    for (const zor_ref<zor_drawable_movieclip>& c : all) c->on_exit_stage();
    all.clear();
    anim.reset();
    zor_ticker_shutdown();
}

}  // namespace

int main() {
    vbench::stub_gl();
    parse_bench("sad parse, 5 MB", big_sad(), false);
    parse_bench("anx parse, 5 MB", big_anx(), true);
    clip_bench();
    return 0;
}
