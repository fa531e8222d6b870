// The tool bar's web window (shop, strategy and information pages) over the
// shell's zui host with the real web engine: the page served on 127.0.0.1
// is laid out at the page view's size and the screen's scale and drawn into
// the view, on a portrait and on a landscape screen (a game without
// orientations of its own keeps the window in its portrait arrangement); the spinner turns while it loads
// and stops when it finished; a page that never answers keeps the spinner
// turning and the window still closes. No script or input of the program
// reaches this window (the game's scripts cannot show the tool bar), so it
// is driven here. The web engine needs a display: ctest runs these cases
// under xvfb-run (shell.web_window_display); without DISPLAY they skip.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "services/acctkit/ui/web_window.h"
#include "services/acctkit/ui/zui_screen.h"
#include "engine/app/zor_engine.h"
#include "loopback.h"
#include "shell_kit.h"
#include "host/vh_runloop.h"
#include "host/vh_web.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_web_surface.h"
#include "shell/zor_zui_host.h"

namespace {

const std::string k_page =
    "<!doctype html><html><body style='margin:0;background:#ffffff'>"
    "<div style='position:absolute;left:0;top:0;width:100px;height:60px;background:#ff0000'></div>"
    "</body></html>";

// Reads the request's head, then answers (or, hanging, keeps the
// connection open until told to stop).
vtest::tcp_server::handler serve(const std::string& body, std::shared_ptr<std::atomic<bool>> hang) {
    return [body, hang](int fd) {
        std::string head;
        if (!vtest::read_request_head(fd, &head)) return false;
        if (hang->load()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (hang->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        return false;
    };
}

zui_view* find(zui_view* v, const std::string& id) {
    if (v->control_id() == id) return v;
    for (const zui_view_ref& c : v->subviews())
        if (zui_view* f = find(c.get(), id)) return f;
    return nullptr;
}

class WebWindowDisplay : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string why;
        if (!std::getenv("DISPLAY") || !vh_web_available(&why)) GTEST_SKIP() << "no display for the web engine " << why;
        const bool landscape = GetParam();
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine, landscape ? 960 : 640, landscape ? 640 : 960);
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching());
        ASSERT_TRUE(delegate->zui());
        zor_web_install(nullptr, vh_runloop::main_loop());
        web_navigation_policy::shared().set_hosts({"127.0.0.1"});
    }
    void TearDown() override {
        if (window) window->hide();
        window.reset();
        hang->store(false);
        zor_web_uninstall();
        web_navigation_policy::shared().set_hosts({});
        delegate.reset();
    }
    void frame() {
        vh_runloop::main_loop()->run_once(5);
        delegate->pump_events();
        engine.on_frame();
        // The game object's drawing hook: the page view's drawing sizes the page.
        zor_zui_host::draw_current();
    }
    // Runs frames until done() holds, up to 60 s.
    bool until(const std::function<bool()>& done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            frame();
        }
        return true;
    }
    std::shared_ptr<web_window> open(const std::string& url) {
        auto w = web_window::create();
        // The web engine's start on a busy machine may take longer than the
        // page's usual time-out; no wait here outlasts this one.
        w->load_timeout_ms = 600000;
        w->set_show_items({3, 4, 5});
        w->make_key_and_visible();
        w->update_web_window_orientation();
        w->to_web(url);
        return w;
    }
    zui_activity_indicator& spinner() {
        return window->topBar->hidden() ? *window->leftLoadingComponent : *window->topLoadingComponent;
    }

    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_engine engine;
    std::unique_ptr<zor_app_delegate> delegate;
    std::shared_ptr<std::atomic<bool>> hang = std::make_shared<std::atomic<bool>>(false);
    vtest::tcp_server server{serve(k_page, hang)};
    std::shared_ptr<web_window> window;
};

TEST_P(WebWindowDisplay, ThePageShowsInThePageViewAtTheScreensScale) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    window = open(url);
    web_surface* surface = window->webView->surface();
    ASSERT_TRUE(until([&] {
        const zui_image* p = surface->picture();
        // The red block's middle (50, 30 CSS pixels, one a point).
        if (!p) return false;
        const double s = p->scale();
        const size_t at = (size_t(30 * s) * size_t(p->pixel_width()) + size_t(50 * s)) * 4;
        return at + 3 < p->rgba().size() && p->rgba()[at] > 200 && p->rgba()[at + 1] < 50;
    })) << "the page's red block never showed";
    EXPECT_FALSE(spinner().is_animating()) << "the spinner stops once the page finished";
    const zui_image* p = surface->picture();
    const double scale = zui_screen::current()->scale();
    const zui_rect bounds = window->webView->bounds();
    EXPECT_EQ(p->scale(), scale);
    EXPECT_EQ(p->pixel_width(), int(std::lround(bounds.w * scale)));
    EXPECT_EQ(p->pixel_height(), int(std::lround(bounds.h * scale)));
    // Beside the block the page is white.
    const size_t white = (size_t(30 * scale) * size_t(p->pixel_width()) + size_t(150 * scale)) * 4;
    EXPECT_GT(p->rgba()[white + 1], 200);
    // The page lies inside the window's panel, on the screen.
    const zui_rect on_window = window->webView->convert_rect(bounds, nullptr);
    EXPECT_GE(on_window.x, 0);
    EXPECT_GE(on_window.y, 0);
    EXPECT_LE(on_window.max_x(), window->bounds().w + 0.5);
    EXPECT_LE(on_window.max_y(), window->bounds().h + 0.5);
}

TEST_P(WebWindowDisplay, APageThatNeverAnswersKeepsTheSpinnerAndTheWindowCloses) {
    // What the tool bar's controller does on the close button: an empty page, the window hidden.
    struct closer : web_window_event_delegate {
        web_window* w = nullptr;
        int closes = 0;
        void web_window_close_click() override {
            ++closes;
            w->clear();
            w->hide();
        }
        void web_window_call_click() override {}
        void web_window_shop_click() override {}
        void web_window_strategy_click() override {}
        void web_window_info_click() override {}
    } c;
    hang->store(true);
    window = open("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    c.w = window.get();
    window->event_delegate = &c;
    ASSERT_TRUE(until([&] { return server.accepted() > 0; })) << "the page was never asked";
    ASSERT_TRUE(until([&] { return spinner().is_animating(); })) << "the spinner never turned";
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_TRUE(spinner().is_animating()) << "the spinner turns while the page does not answer";
    const zui_image* p = window->webView->surface()->picture();
    EXPECT_FALSE(p && p->rgba().size() >= 4 && p->rgba()[0] == 255 && p->rgba()[1] == 0) << "no page showed";
    // The close button (the header's in portrait, the right bar's in landscape).
    auto* close = dynamic_cast<zui_control*>(find(window.get(), window->topBar->hidden() ? "web.right_close" : "web.close"));
    ASSERT_NE(close, nullptr);
    close->send_actions(zui_touch_up_inside);
    EXPECT_EQ(c.closes, 1);
    EXPECT_TRUE(window->hidden());
    EXPECT_TRUE(until([&] { return !spinner().is_animating(); })) << "the empty page stops the spinner";
    window->event_delegate = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Orientations, WebWindowDisplay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "landscape" : "portrait"; });

}  // namespace
