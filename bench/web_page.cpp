// What a shown web page costs the game: frames of the bundled game on the
// headless platform (a window of the display when one is there: the web
// engine needs it) with a static page shown over the whole screen, against
// the same frames with the page's window hidden. Each frame also runs the
// run loop's ready work once, where the web engine's events are pumped in
// a game's run. Without DISPLAY it runs itself again under xvfb-run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "services/acctkit/ui/web_window.h"
#include "services/acctkit/ui/zui_screen.h"
#include "benchkit.h"
#include "engine/app/zor_engine.h"
#include "host/vh_runloop.h"
#include "host/vh_web.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_launch.h"
#include "shell/zor_runner.h"
#include "shell/zor_web_surface.h"

namespace {

constexpr int kFrames = 120;
int64_t g_clock_us = 1000000;

const char* const k_page =
    "<!doctype html><html><body style='margin:0;background:#fff;font-family:sans-serif'>"
    "<h1>A static page</h1><div style='width:200px;height:120px;background:#c03020'></div>"
    "<p>Some text of the page, some more text of the page.</p></body></html>";

}  // namespace

int main(int, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !std::getenv("VANTREL_BENCH_XVFB")) {
        setenv("VANTREL_BENCH_XVFB", "1", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], static_cast<char*>(nullptr));
        std::printf("web_page: no display and no xvfb-run\n");
        return 1;
    }
    std::string why;
    if (!vh_web_available(&why)) {
        std::printf("web_page: no web engine (%s); run under xvfb-run\n", why.c_str());
        return 1;
    }
    vbench::game_in_process run;
    std::string error;
    if (!run.start(VANTREL_GAME_DIR, &g_clock_us, &error) || !zui_screen::current()) {
        std::printf("web_page: %s\n", error.empty() ? "no zui screen" : error.c_str());
        return 1;
    }
    zor_run_platform* platform = &run.platform();
    zor_engine* engine = zor_engine::get_instance();
    vh_runloop* loop = vh_runloop::main_loop();
    zor_web_install(&run.game(), loop);

    const zui_rect screen = zui_screen::current()->bounds();
    auto window = std::make_shared<zui_window>(screen);
    auto page = std::make_shared<web_page_view>(zui_rect(0, 0, screen.w, screen.h));
    window->add_subview(page);
    window->make_key_and_visible();
    page->load_html(k_page);

    auto frames = [&] {
        for (int i = 0; i < kFrames; ++i) {
            loop->run_once(0);
            engine->on_frame();
            platform->finish_frames();
            g_clock_us += 16667;
        }
    };
    // The page's first picture (up to 60 s).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!page->surface()->picture() && std::chrono::steady_clock::now() < give_up) {
        frames();
        loop->run_once(10);
    }
    if (!page->surface()->picture()) {
        std::printf("web_page: the page never showed\n");
        return 1;
    }
    auto on = [&] {
        window->make_key_and_visible();
        frames();
    };
    auto off = [&] {
        window->hide();
        frames();
    };
    on();
    off();
    const double t_off = vbench::best_seconds(off, 5);
    const double t_on = vbench::best_seconds(on, 5);
    vbench::report("bundled game frame, a static web page shown", t_on / kFrames, t_off / kFrames, "page hidden");
    std::printf("web_page: frame with the page / frame without it = %.2f (goal: at most 1.5)\n", t_on / t_off);

    window->hide();
    page.reset();
    window.reset();
    zor_web_uninstall();
    return 0;
}
