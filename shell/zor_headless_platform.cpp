// The platform of a run without a window, the runner's alone: real files over
// folders ("/resource/" from the game's folder, the writable roots in the
// game's own folders, the same as a window run's, or under --data DIR), the
// game's key store, image decoding, real fonts, real sound (silent, through
// openal-soft's null backend, unless the run asks for the system's sound
// device), the headless GL view, the shell's own store and notifications
// (their data in the run's data home), and the null stand-ins of both
// platform tables (zor_null_services) for what has nothing to reach: the
// same parts as a window run's (zor_platform_parts), made by the same code.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_time.h"
#include "platform/zor_png_file.h"
#include "host/vh_runloop.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_launch.h"
#include "shell/zor_notify_implement_ios.h"
#include "shell/zor_glviewer_ios.h"
#include "shell/zor_system_implement_ios.h"
#include "shell/zor_platform_build.h"
#include "shell/zor_runner.h"
#include "shell/zor_zui_host.h"

namespace {

// The view is the game's stage, upright for a portrait-only game, as a
// window run's is.
zor_render_options view_options(const zor_game& game) {
    const zor_stage stage = zor_stage_of(&game);
    zor_render_options o;
    o.headless = true;
    o.width = stage.width;
    o.height = stage.height;
    // A stage of another shape is letterboxed in the view, as in a window.
    o.fixed_surface = true;
    return o;
}

class headless_platform : public zor_run_platform {
public:
    headless_platform(const zor_game& game, const zor_settings& settings, bool system_sound,
                      acct_main_queue::clock_fn zui_clock) {
        zor_platform_request r;
        r.engine = zor_engine::get_instance();
        r.game = &game;
        r.settings = settings;
        r.roots = zor_file_roots::for_game(game);
        r.render = view_options(game);
        r.desktop = false;  // no desktop to open URLs or show notifications on
        r.system_sound = system_sound;
        // zui's queue runs on the run's clock, turned by the runner.
        r.zui_clock = std::move(zui_clock);
        // The real render thread on a headless GL view; without GL the frames
        // are only recorded.
        mparts.build(r, nullptr);
        mparts.system()->set_exit_handler([this](int code) {
            mbexit = true;
            miexit_code = code;
        });
    }
    ~headless_platform() override { mparts.stop_render(); }
    const zor_platform_table& table() override { return mparts.table(); }
    void run_loop_turn() override {
        if (zor_notify_implement_ios* notify = mparts.notify()) notify->poll(zor_time::now().get_total_ms());
    }
    void pump() override {
        // A logical size changed by the game's last frame is letterboxed now,
        // in the view's surface as a window run does in its window.
        if (mparts.viewer() && mparts.has_gl())
            mparts.viewer()->follow_stage(mparts.render(), mparts.width(), mparts.height());
        vh_runloop::main_loop()->run_once(0);
        if (mparts.zui()) mparts.zui()->queue().run_pending();
    }
    void key_input(const zor_run_key& key) override {
        vh_event e;
        e.type = key.type == zor_run_key::backspace ? vh_event::backspace
                 : key.type == zor_run_key::enter   ? vh_event::enter
                                                    : vh_event::text_input;
        e.text = key.input;
        // The game's view alone: the headless keys have always been the game's.
        mparts.viewer()->on_text(e);
    }
    bool zui_takes(const vh_event& e, bool cancelled) override { return mparts.zui_takes(e, cancelled); }
    bool has_gl() const override { return mparts.has_gl(); }
    bool exit_requested(int* code) const override {
        if (mbexit && code) *code = miexit_code;
        return mbexit;
    }
    void finish_frames() override {
        if (mparts.has_gl()) mparts.render()->wait_idle(zor_frame_wait_ms);
    }
    int64_t frames_presented() const override {
        return mparts.has_gl() ? mparts.render()->presented_count() : -1;
    }
    int64_t frames_repeated() const override {
        return mparts.has_gl() ? mparts.render()->repeated_count() : -1;
    }
    void stop_render() override { mparts.stop_render(); }
    int screenshot(const std::string& path, std::string* error) override {
        zor_render_implement_ios* render = mparts.render();
        if (!mparts.has_gl()) {
            if (error) *error = "no GL view (" + render->error() + "): no screenshot";
            return -1;
        }
        // The view keeps the last frame; an empty frame reads it back.
        render->wait_idle(zor_frame_wait_ms);
        render->request_capture();
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        // An empty frame handed over while the render thread was between two
        // frames can be passed by; another one is sent until the read-back
        // comes (the view still holds the last drawn frame).
        bool read = false;
        for (int slice = 0; slice < zor_frame_wait_ms / 5000 && !read; ++slice) {
            render->commit_frame();
            read = render->wait_capture(pixels, w, h, 5000);
        }
        if (!read) {
            if (error) *error = "the render thread gave no frame to read back";
            return -1;
        }
        render->wait_idle(zor_frame_wait_ms);
        if (!zor_png_write(path, w, h, pixels)) {
            if (error) *error = "cannot write " + path;
            return -1;
        }
        return 0;
    }

private:
    zor_platform_parts mparts;
    bool mbexit = false;
    int miexit_code = 0;
};

}  // namespace

std::unique_ptr<zor_run_platform> zor_make_run_platform(const zor_run_options& options, const zor_game& game,
                                                        const zor_settings& settings,
                                                        acct_main_queue::clock_fn zui_clock, std::string* error) {
    std::error_code ec;
    if (game.folder.empty() || !std::filesystem::is_directory(game.folder, ec)) {
        if (error) *error = "no resource folder: " + options.resource;
        return nullptr;
    }
    if (!zor_game_make_data_folder(game, error)) return nullptr;
    return std::unique_ptr<zor_run_platform>(new headless_platform(game, settings, options.system_sound, std::move(zui_clock)));
}
