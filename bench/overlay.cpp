// What the debug overlay costs: frames of the bundled game on the headless
// platform (recorded on the main thread, drawn by the GL render thread) with
// the overlay's panel, grid and a few named lines shown (unchanged, then with
// one line whose value is set every frame), against the same frames with the
// overlay hidden. The ratio is the off frame's time over the on frame's.
#include <cstdio>
#include <memory>
#include <string>

#include "benchkit.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zorcstring.h"
#include "engine/scene/zor_debugger_scene.h"
#include "shell/zor_runner.h"

namespace {

constexpr int kFrames = 120;
int64_t g_clock_us = 1000000;

}  // namespace

int main() {
    vbench::game_in_process run;
    std::string error;
    if (!run.start(VANTREL_GAME_DIR, &g_clock_us, &error)) {
        std::printf("overlay: %s\n", error.c_str());
        return 1;
    }
    zor_run_platform* platform = &run.platform();
    zor_engine* engine = zor_engine::get_instance();
    zor_debugger_scene* overlay = engine->get_debugger_scene();
    // Each frame waits until the render thread has drawn it, so the cost of
    // both threads is in the time.
    int frame = 0;
    bool changing = false;  // a line whose value a script sets anew every frame
    auto frames = [&] {
        for (int i = 0; i < kFrames; ++i, ++frame) {
            if (changing && overlay->get_label_visible()) overlay->set_value("frame", zor_to_string(frame));
            engine->on_frame();
            platform->finish_frames();
            g_clock_us += 16667;
        }
    };
    auto on = [&] {
        overlay->set_label_visible(true);
        overlay->set_texture_count_visible(true);
        overlay->set_textual_count_visible(true);
        overlay->set_value("stage", "demo");
        frames();
    };
    auto off = [&] {
        overlay->set_label_visible(false);
        frames();
    };
    on();
    off();
    const double t_off = vbench::best_seconds(off, 5);
    const double t_on = vbench::best_seconds(on, 5);
    vbench::report("bundled game frame, overlay on (steady)", t_on / kFrames, t_off / kFrames, "overlay off");
    changing = true;
    const double t_changing = vbench::best_seconds(on, 5);
    overlay->del_value("frame");
    vbench::report("bundled game frame, overlay on, a value per frame", t_changing / kFrames, t_off / kFrames,
                   "overlay off");
    return 0;
}
