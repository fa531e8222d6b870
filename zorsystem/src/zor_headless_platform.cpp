// The platform of a run without a window, the runner's alone: real files over
// folders ("/resource/" from the game's folder, the writable roots in the
// game's own folders, the same as a window run's, or under --data DIR), the
// game's key store, image decoding, real fonts, real sound (silent, through
// openal-soft's null backend, unless the run asks for the system's sound
// device), the headless GL view, the shell's own store and notifications
// (their data in the run's data home), and the null stand-ins of both
// platform tables (zor_null_services) for what has nothing to reach.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_array.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_render_sink.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_notify_message.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_bitmap.h"
#include "zorsystem/src/zor_audio_implement_ios.h"
#include "zorsystem/src/zor_bitmap_implement_ios.h"
#include "zorsystem/src/zor_launch.h"
#include "zorsystem/src/zor_null_services.h"
#include "zorsystem/host/vh_png.h"
#include "zorsystem/host/vh_runloop.h"
#include "zorsystem/src/zor_file_implement_ios.h"
#include "zorsystem/src/zor_font_implement_ios.h"
#include "zorsystem/src/zor_glviewer_ios.h"
#include "zorsystem/src/zor_input_implement_ios.h"
#include "zorsystem/src/zor_kchain_implement_ios.h"
#include "zorsystem/src/zor_market_implement_ios.h"
#include "zorsystem/src/zor_notify_implement_ios.h"
#include "zorsystem/src/zor_name_implement_ios.h"
#include "zorsystem/src/zor_render_implement_ios.h"
#include "zorsystem/src/zor_system_implement_ios.h"
#include "zorsystem/src/zor_runner.h"
#include "zorsystem/platform/zor_game_folder.h"

namespace {

// The render thread finishes what it was given; on a loaded machine (software
// GL, many runs at once) that can take seconds, so the waits are long.

const zor_size k_window{float(zor_design_width), float(zor_design_height), 0};

// Keeps no pixels: frames are recorded by the scene and dropped (used when
// GL cannot be brought up).
struct headless_render : zor_render_sink {
    headless_render() : zor_render_sink(k_window) {}
    void commit_frame() override { ++miframes; }
    int miframes = 0;
};

zor_system_config system_for(const zor_game& game) {
    zor_system_config c;
    c.resource_dir = game.folder;
    c.data_dir = game.folders.data;
    c.open_urls = false;  // no desktop to open them on
    return c;
}

zor_audio_options sound_for(bool system_sound) {
    zor_audio_options o;
    o.output = system_sound ? vh_al_output::system : vh_al_output::silent;
    return o;
}

zor_render_options view_options() {
    zor_render_options o;
    o.headless = true;
    o.width = int(k_window.w);
    o.height = int(k_window.h);
    return o;
}

class headless_platform : public zor_run_platform {
public:
    headless_platform(const zor_game& game, bool system_sound)
        : mfiles(zor_file_roots::for_game(game)), maudio(sound_for(system_sound)),
          mnotify(game.folders.data, false), msystem(system_for(game)),
          mkchain("vantrel", game.folders.keychain, !game.folders.private_store, game.folders.keychain_namespace),
          mrender(view_options()), mname(vh_runloop::main_loop()),
          mmarket(game.folder, game.folders.data, game.setting("store")) {
        msystem.set_exit_handler([this](int code) {
            mbexit = true;
            miexit_code = code;
        });
        msystem.set_fallback_screen(int(k_window.w), int(k_window.h));
        // The real render thread on a headless GL view; without GL the frames
        // are only recorded.
        mbgl = mrender.create_window() == 1;
        mnull.fill(mtable);
        mtable.audio = &maudio;
        mtable.font = &mfont;
        mtable.name = &mname.names;
        mtable.file = &mfiles;
        // The window's view without a window: text input is a flag, typed
        // text and keys come through key_input as the window's would.
        mtable.input = &minput;
        mtable.bitmap = &mbitmap;
        mtable.system = &msystem;
        mtable.kchain = &mkchain;
        mtable.render = mbgl ? static_cast<zor_render_interface*>(&mrender) : &mstub_render;
        mtable.notify = &mnotify;
        mtable.market = &mmarket;
    }
    ~headless_platform() override { mrender.stop(); }
    const zor_platform_table& table() override { return mtable; }
    void run_loop_turn() override { mnotify.poll(zor_time::now().get_total_ms()); }
    void pump() override { vh_runloop::main_loop()->run_once(0); }
    void key_input(const zor_run_key& key) override {
        vh_event e;
        e.type = key.type == zor_run_key::backspace ? vh_event::backspace
                 : key.type == zor_run_key::enter   ? vh_event::enter
                                                    : vh_event::text_input;
        e.text = key.input;
        mviewer.on_text(e);
    }
    bool has_gl() const override { return mbgl; }
    bool exit_requested(int* code) const override {
        if (mbexit && code) *code = miexit_code;
        return mbexit;
    }
    void finish_frames() override {
        if (mbgl) mrender.wait_idle(zor_frame_wait_ms);
    }
    void stop_render() override { mrender.stop(); }
    int screenshot(const std::string& path, std::string* error) override {
        if (!mbgl) {
            if (error) *error = "no GL view (" + mrender.error() + "): no screenshot";
            return -1;
        }
        // The view keeps the last frame; an empty frame reads it back.
        mrender.wait_idle(zor_frame_wait_ms);
        mrender.request_capture();
        std::vector<uint8_t> pixels;
        int w = 0, h = 0;
        // An empty frame handed over while the render thread was between two
        // frames can be passed by; another one is sent until the read-back
        // comes (the view still holds the last drawn frame).
        bool read = false;
        for (int slice = 0; slice < zor_frame_wait_ms / 5000 && !read; ++slice) {
            mrender.commit_frame();
            read = mrender.wait_capture(pixels, w, h, 5000);
        }
        if (!read) {
            if (error) *error = "the render thread gave no frame to read back";
            return -1;
        }
        mrender.wait_idle(zor_frame_wait_ms);
        if (!vh_png_write(path, w, h, pixels)) {
            if (error) *error = "cannot write " + path;
            return -1;
        }
        return 0;
    }

private:
    zor_file_implement_ios mfiles;
    zor_null_services mnull;
    zor_audio_implement_ios maudio;
    zor_font_implement_ios mfont;
    zor_glviewer_ios mviewer{zor_engine::get_instance(), nullptr};
    zor_input_implement_ios minput{&mviewer};
    zor_bitmap_implement_ios mbitmap;
    zor_notify_implement_ios mnotify;
    zor_system_implement_ios msystem;
    zor_kchain_implement_ios mkchain;
    zor_render_implement_ios mrender;
    zor_name_service_ios mname;
    headless_render mstub_render;
    zor_market_implement_ios mmarket;
    zor_platform_table mtable;
    bool mbgl = false;
    bool mbexit = false;
    int miexit_code = 0;
};

}  // namespace

std::unique_ptr<zor_run_platform> zor_make_run_platform(const zor_run_options& options, const zor_game& game,
                                                        std::string* error) {
    std::error_code ec;
    if (game.folder.empty() || !std::filesystem::is_directory(game.folder, ec)) {
        if (error) *error = "no resource folder: " + options.resource;
        return nullptr;
    }
    std::filesystem::create_directories(game.folders.data, ec);
    if (!std::filesystem::is_directory(game.folders.data, ec)) {
        if (error) *error = "cannot make the game's data folder " + game.folders.data;
        return nullptr;
    }
    return std::unique_ptr<zor_run_platform>(new headless_platform(game, options.system_sound));
}
