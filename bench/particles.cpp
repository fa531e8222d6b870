// Particles: 10 emitters of 2,000 live particles each (lifetime 1 s, 2,000
// emitted per second, random angle, speed, size, colour and spin, gravity
// with radial and tangential acceleration), ticked at 1/60 s and drawn into
// the frame's command list (one particle command per emitter, vertices
// copied), against LOVE 11.4's ParticleSystem doing the same per frame
// (update of every system, draw of every system) under xvfb-run. Each side
// times its own steady frames after a 2 s warm-up; the ratio is
// vantrel / LOVE (below 1: vantrel is faster).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_ticker.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_glrender_recorder.h"
#include "engine/scene/zor_drawable_particle.h"
#include "engine/scene/zor_drawable_scene.h"
#include "gl_harness.h"
#include "kvo_writer.h"

namespace {

constexpr int k_warm = 120;
constexpr int k_frames = 300;
constexpr float k_tick = 1.0f / 60.0f;

// Records into the exchange's list; the list is emptied after each frame.
class bench_recorder : public zor_glrender_recorder {
public:
    int is_valid() override { return 1; }
    zor_size get_size() override { return zor_size{960, 640, 0}; }
    int create_window() override { return 1; }
    void stop() override {}
    void resize(const zor_size&) override {}
    void create_framebuffer() override {}
};

std::vector<uint8_t> white_tex(uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {w, h, w, h};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    const uint32_t n = w * h * 4;
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(n >> (8 * i));
    f.insert(f.end(), n, 255);
    return f;
}

std::vector<uint8_t> description() {
    vtest::kvo_table t;
    t.integer("maxParticles", 2000).num("particleLifespan", 1).num("duration", -1).integer("emitterType", 0)
        .num("angle", 90).num("angleVariance", 180).num("speed", 100).num("speedVariance", 50)
        .num("gravityx", 0).num("gravityy", -60).num("radialAcceleration", 0).num("radialAccelVariance", 10)
        .num("tangentialAcceleration", 0).num("tangentialAccelVariance", 20)
        .num("sourcePositionVariancex", 10).num("sourcePositionVariancey", 10)
        .num("startParticleSize", 16).num("startParticleSizeVariance", 4).num("finishParticleSize", 8)
        .num("rotationStart", 0).num("rotationStartVariance", 180).num("rotationEnd", 0)
        .num("rotationEndVariance", 57)
        .num("startColorRed", 1).num("startColorGreen", 0.8f).num("startColorBlue", 0.3f).num("startColorAlpha", 1)
        .num("finishColorRed", 1).num("finishColorGreen", 0.2f).num("finishColorBlue", 0.1f)
        .num("finishColorAlpha", 0).integer("blendFuncSource", 770).integer("blendFuncDestination", 1)
        .num("yCoordFlipped", 1);
    return t.bytes();
}

// Milliseconds per frame of tick + record (and of the tick alone), and the
// live particles at the end.
double vantrel_ms(int& live, double& tick_ms) {
    vtest::gl_harness gl;
    if (!gl.ok()) {
        std::printf("particles: no GL (%s)\n", gl.error().c_str());
        return -1;
    }
    zor_glprogram_selector::create();
    zor_ticker_init();
    std::srand(12345);
    const std::vector<uint8_t> d = description(), tex = white_tex(8, 8);
    double ms = -1;
    {
        zor_drawable_scene scene;
        std::vector<zor_drawable_particle*> emitters;
        for (int i = 0; i < 10; ++i) {
            auto* e = new zor_drawable_particle(0);
            if (!e->load(zor_buffer(d.data(), int32_t(d.size())), zor_buffer(tex.data(), int32_t(tex.size())))) {
                std::printf("particles: the description did not load\n");
                delete e;
                return -1;
            }
            e->set_position(zor_spot{100.0f + float(i % 5) * 190, 200.0f + float(i / 5) * 250, 0});
            scene.append_child(e);
            emitters.push_back(e);
        }
        zor_camera camera;
        camera.set_screen_size(960, 640);
        const zor_matrix4f view(camera.get_projection_matrix(), camera.get_view_matrix());
        bench_recorder recorder;
        double ticking = 0;
        auto frame = [&] {
            const auto t = std::chrono::steady_clock::now();
            zor_ticker_update(k_tick);
            ticking += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
            zor_glcommand_list* list = recorder.exchange().recording();
            scene.draw(&recorder, view, zor_matrix4f(), zor_rect{0, 0, 0, 960, 640, 0},
                       zor_premultiply_color4f(0, 0, 0, 1), false, 1);
            vbench::keep(list->get_count());
            list->clear();
        };
        for (int i = 0; i < k_warm; ++i) frame();
        ticking = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < k_frames; ++i) frame();
        const auto t1 = std::chrono::steady_clock::now();
        ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / k_frames;
        tick_ms = ticking / k_frames;
        live = 0;
        for (zor_drawable_particle* e : emitters) live += e->get_container() ? e->get_container()->get_count() : 0;
    }
    zor_ticker_shutdown();
    zor_glprogram_selector::destroy();
    return ms;
}

double love_ms(int& live, double& update_ms) {
    const std::string out = "/tmp/vantrel-particles-" + std::to_string(getpid()) + ".txt";
    std::remove(out.c_str());
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("P_WARM", std::to_string(k_warm).c_str(), 1);
        setenv("P_FRAMES", std::to_string(k_frames).c_str(), 1);
        setenv("P_OUT", out.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "love", PARTICLE_LOVE_DIR,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string word, live_word, update_word;
    double ms = -1;
    if (in >> word >> ms >> live_word >> live >> update_word >> update_ms && word == "frame_ms") {
        std::remove(out.c_str());
        return ms;
    }
    return -1;
}

}  // namespace

int main() {
    int ours_live = 0, peer_live = 0;
    double ours_tick = 0, peer_update = 0;
    const double ours = vantrel_ms(ours_live, ours_tick);
    if (ours < 0) return 1;
    const double peer = love_ms(peer_live, peer_update);
    if (peer < 0) {
        std::printf("particles 10 x 2,000: vantrel %.3f ms/frame (%d live); LOVE could not run, no ratio\n", ours,
                    ours_live);
        return 0;
    }
    std::printf("particles 10 x 2,000 update + record: vantrel %.3f ms (%d live), LOVE %.3f ms (%d live): "
                "vantrel/LOVE = %.2f\n",
                ours, ours_live, peer, peer_live, ours / peer);
    // LOVE's draw hands the vertices to GL at once, ours only records them:
    // the update alone compares the particle work without the GL driver.
    std::printf("particles 10 x 2,000 update only: vantrel %.3f ms, LOVE %.3f ms: vantrel/LOVE = %.2f\n", ours_tick,
                peer_update, ours_tick / peer_update);
    return 0;
}
