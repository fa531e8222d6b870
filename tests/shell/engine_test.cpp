#include "engine/app/zor_engine.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_app_interface.h"
#include "engine/core/zor_audio.h"
#include "engine/core/zor_configure.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_http.h"
#include "engine/core/zor_input_delegate.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_task_pool.h"
#include "engine/core/zor_timer.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_debugger_scene.h"
#include "engine/scene/zor_drawable_scene.h"
#include "fake_platform.h"
#include "folder_files.h"
#include "loopback.h"
#include "scene_kit.h"
#include "settable_clock.h"

namespace {

// One log for what the game and the screen see: the app's hooks, the
// frames' drawing commands, and the listeners and nodes of each case.
std::vector<std::string>* g_log = nullptr;
void note(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

zor_drawable_scene* root() { return zor_drawable_scene::get_root_scene(); }
zor_debugger_scene* overlay() { return zor_debugger_scene::get_engine_overlay(); }

std::string size_text(const zor_size& z) { return vtest::arg_text(z); }

// The engine on the fakes with the real services of this build (no GL
// context here, so no GL programs).
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        engine.set_gl(false);
        engine.set_clock([this] { return clock.now_us(); });
        engine.set_close_clock([this] { return clock.now_us(); });
        for (const char* op : {"on_create", "on_init", "on_destroy", "on_start", "on_close", "on_pause",
                               "on_resume", "on_draw", "on_enter_background", "on_enter_foreground"}) {
            app.on_call(op, [op] { note(std::string("app.") + op); });
        }
        for (const char* op : {"get_size", "logica_resize", "clear", "fillrect", "drawline", "commit_frame"}) {
            platform.render.on_call(op, [op] { note(std::string("render.") + op); });
        }
    }
    void TearDown() override {
        root()->clear_children();
        overlay()->set_scale_visible(false);
        engine.clear_app();
        engine.shutdown();  // the services stop while the fakes they hold still live
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
        g_log = nullptr;
    }

    // Set up and start, then forget the calls made so far.
    void run() {
        engine.set_gl(false);  // shutdown puts the engine's default back
        ASSERT_EQ(engine.set_app(&app), 1);
        ASSERT_EQ(engine.init(platform.table(), zor_size{960, 640, 0}, 4, 15), 0);
        ASSERT_EQ(engine.start(nullptr), 1);
        log.clear();
        app.clear_calls();
        platform.render.clear_calls();
    }
    // Steps one frame at the given clock time (microseconds).
    void frame_at(int64_t us) {
        clock.set_us(us);
        engine.on_frame();
    }
    int renders() const { return platform.render.count("commit_frame"); }

    std::vector<std::string> log;
    vtest::settable_clock clock;
    vtest::fake_platform platform;
    vtest::fake_app app;
    zor_engine engine;
};

struct timer_owner : zor_object {
    const char* get_class_name() const override { return "timer_owner"; }
    int loops = 0;
    void on_loop() {
        ++loops;
        note("timer");
    }
};

// A task whose work runs on the pool's worker and whose completion the
// frame step hands back on the main thread.
struct noting_task : zor_task {
    std::atomic<bool> ran{false};
    int completed = -1;
    void run() override { ran = true; }
    void complete(int status) override {
        completed = status;
        note("task complete");
    }
};

bool wait_for(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Set-up hands the game an engine whose sizes, services and overlay are in
// place before its on_init runs, and start comes after.
TEST_F(EngineTest, TheGamesInitSeesASetUpEngine) {
    timer_owner owner;
    noting_task task;
    std::string logica, window, scene, overlay_size;
    bool timer_added = false, task_queued = false;
    uint32_t label_colour = 0;
    app.on_call("on_init", [&] {
        note("app.on_init");
        logica = size_text(zor_render_get_logica_size());
        window = size_text(zor_render_get_window_size());
        scene = size_text(root()->get_logica_size());
        overlay_size = size_text(overlay()->get_size());
        label_colour = overlay()->get_textual_style().get_color();
        timer_added = zor_timer_add(&owner, zor_timer_member(&timer_owner::on_loop), nullptr, 100, 1) == 0;
        task_queued = zor_task_pool_enqueue(&task) == 0;
    });
    EXPECT_EQ(engine.set_app(&app), 1);
    // A design height of 0 takes the window's; the depth is dropped.
    EXPECT_EQ(engine.init(platform.table(), zor_size{960, 0, 5}, 4, 15), 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    EXPECT_EQ(logica, "960x640x0");
    EXPECT_EQ(scene, "960x640x0");
    EXPECT_EQ(overlay_size, "960x640x0");
    EXPECT_EQ(window, "960x640x0");
    EXPECT_EQ(label_colour, 0xFFFFFFFFu);  // the overlay's label style came before the game
    EXPECT_TRUE(timer_added);
    EXPECT_TRUE(task_queued);
    EXPECT_EQ(engine.get_orientation(), 4);
    EXPECT_TRUE(engine.is_orientation_supported(8));

    EXPECT_EQ(engine.start(nullptr), 1);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
    EXPECT_EQ(log, (std::vector<std::string>{"app.on_create", "render.get_size", "app.on_init", "app.on_start"}));

    // What on_init started runs once frames step.
    ASSERT_TRUE(wait_for([&] { return task.ran.load(); }));
    frame_at(clock.now_us());
    frame_at(clock.now_us() + 150000);
    EXPECT_EQ(owner.loops, 1);
    EXPECT_EQ(task.completed, zor_task_done);
    zor_timer_remove(&owner);
}

// Pause holds the game's sound after its on_pause ran (the game hears it
// still playing there), resume plays it on before its on_resume; the frames
// between do not step.
TEST_F(EngineTest, PauseHoldsTheGamesSoundAroundItsHooks) {
    run();
    const int key = zor_audio_music_play("/resource/music.ogg", -1, false);
    zor_audio_player* music = zor_audio_music_player(key);
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(platform.audio.playing(music->get_handle()));
    bool playing_in_pause = false, playing_in_resume = false;
    app.on_call("on_pause", [&] { playing_in_pause = platform.audio.playing(music->get_handle()); });
    app.on_call("on_resume", [&] { playing_in_resume = platform.audio.playing(music->get_handle()); });

    engine.pause();
    engine.pause();  // only from running
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_PAUSED);
    EXPECT_TRUE(playing_in_pause);
    EXPECT_FALSE(platform.audio.playing(music->get_handle()));
    frame_at(1000000);
    EXPECT_EQ(app.count("on_tick"), 0);
    engine.resume();
    engine.resume();  // only from paused
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
    EXPECT_TRUE(playing_in_resume);
    EXPECT_EQ(app.count("on_pause"), 1);
    EXPECT_EQ(app.count("on_resume"), 1);
}

// Close empties the scene before the game's on_close; shutdown lets the
// game's on_destroy still use its services, then stops them and leaves the
// engine as a new one.
TEST_F(EngineTest, CloseAndShutdownEndTheGameBeforeItsServices) {
    run();
    root()->append_child(new vtest::box_node("button", 100, 50));
    overlay()->set_scale_visible(true);
    timer_owner owner;
    ASSERT_EQ(zor_timer_add(&owner, zor_timer_member(&timer_owner::on_loop), nullptr, 100, -1), 0);
    int children_in_close = -1, timers_in_destroy = -1;
    bool font_in_destroy = false;
    app.on_call("on_close", [&] { children_in_close = root()->get_children_count(); });
    app.on_call("on_destroy", [&] {
        timers_in_destroy = zor_timer_count();
        font_in_destroy = zor_font::get_current_font().is_valid();
    });
    engine.close();
    EXPECT_EQ(children_in_close, 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    engine.shutdown();
    EXPECT_EQ(timers_in_destroy, 1);
    EXPECT_TRUE(font_in_destroy);
    EXPECT_EQ(zor_timer_count(), 0);
    EXPECT_FALSE(zor_font::get_current_font().is_valid());
    EXPECT_FALSE(overlay()->get_scale_visible());
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_CREATED);
    // Shutdown leaves the engine as a new one: no orientations, no app, no platform.
    EXPECT_EQ(engine.get_orientation_mask(), 0);
    EXPECT_FALSE(engine.is_orientation_supported(8));
    EXPECT_EQ(engine.get_app(), nullptr);
    EXPECT_EQ(engine.get_platform_table().system, nullptr);
}

// The game's tick sees the frame's state already brought up to date: the
// posted touch delivered to the listeners and the scene, finished tasks
// completed, the timers due fired. The frame is drawn after the tick, so
// what the tick left is on it, and the game's on_draw comes between the
// scene and the overlay.
TEST_F(EngineTest, TheTickSeesTheFramesStateAndTheFrameShowsTheTick) {
    run();
    engine.set_time_scale(0.5f);
    frame_at(1000000);
    timer_owner owner;
    ASSERT_EQ(zor_timer_add(&owner, zor_timer_member(&timer_owner::on_loop), nullptr, 100, 1), 0);
    frame_at(1000000);  // the timer becomes active
    root()->append_child(new vtest::box_node("button", 100, 50, 0xffffffffu, &log));
    struct listener : zor_object {
        const char* get_class_name() const override { return "listener"; }
        void on_event(zor_event* e, void*) { note("listener " + vtest::std_string(e->get_type())); }
    } seen;
    zor_event_listener l(&seen, &listener::on_event);
    engine.append_listener(zorcstringref(zor_event_type_touch_start), l);
    zor_ref<zor_touch_event> touch(new zor_touch_event(zorcstringref(zor_event_type_touch_start), 1, 10, 20));
    engine.send_touch_event(touch.get());
    touch.reset();  // the queue holds its own copy
    noting_task task;
    ASSERT_EQ(zor_task_pool_enqueue(&task), 0);
    ASSERT_TRUE(wait_for([&] { return task.ran.load(); }));
    bool scene_drawn_at_tick = true;
    app.on_call("on_tick", [&] {
        note("app.on_tick");
        scene_drawn_at_tick = platform.render.count("fillrect") > 0;
        // What the tick adds is drawn in this same frame.
        root()->append_child(new vtest::box_node("added", 20, 20));
    });
    overlay()->set_scale_visible(true);
    log.clear();
    frame_at(1300000);  // 300 ms, 150 ms scaled: the timer is due
    EXPECT_FALSE(scene_drawn_at_tick);
    const std::vector<std::string> expected = {
        "listener zor.event.type.touch.start", "button.on_start", "task complete", "timer", "app.on_tick",
        "render.logica_resize", "render.clear", "render.fillrect", "render.fillrect", "app.on_draw",
        "render.drawline", "render.commit_frame",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(platform.render.last_args("logica_resize"), (std::vector<std::string>{"960x640x0"}));
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0.15", "0.3"}));
    EXPECT_EQ(task.completed, zor_task_done);
    EXPECT_EQ(owner.loops, 1);
    zor_timer_remove(&owner);
}

TEST_F(EngineTest, TerminateSequenceSkipsDestroy) {
    run();
    engine.close();
    engine.clear_app();
    engine.shutdown();
    EXPECT_EQ(app.count("on_destroy"), 0);
    EXPECT_EQ(app.count("on_close"), 1);
}

TEST_F(EngineTest, SetUpRefusesAnEmptyEntry) {
    ASSERT_EQ(engine.set_app(&app), 1);
    log.clear();
    for (int i = 0; i < zor_platform_table::count; ++i) {
        if (i == 8) continue;
        zor_platform_table t = platform.table();
        zor_sys_interface** slots[] = {
            reinterpret_cast<zor_sys_interface**>(&t.file), reinterpret_cast<zor_sys_interface**>(&t.font),
            reinterpret_cast<zor_sys_interface**>(&t.name), reinterpret_cast<zor_sys_interface**>(&t.audio),
            reinterpret_cast<zor_sys_interface**>(&t.input), reinterpret_cast<zor_sys_interface**>(&t.bitmap),
            reinterpret_cast<zor_sys_interface**>(&t.notify), reinterpret_cast<zor_sys_interface**>(&t.system),
            &t.unused, reinterpret_cast<zor_sys_interface**>(&t.locate),
            reinterpret_cast<zor_sys_interface**>(&t.kchain), reinterpret_cast<zor_sys_interface**>(&t.render),
            reinterpret_cast<zor_sys_interface**>(&t.market),
        };
        *slots[i] = nullptr;
        EXPECT_EQ(engine.init(t, zor_size{960, 640, 0}, 4, 15), -1) << "entry " << i;
        EXPECT_EQ(engine.get_state(), zor_engine::STATE_CREATED);
        EXPECT_EQ(engine.get_platform(0), nullptr) << "entry " << i;
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(engine.start(nullptr), 0);
}

TEST_F(EngineTest, FailedHooksKeepTheEngineStill) {
    app.answer("on_create", 3);
    EXPECT_EQ(engine.set_app(&app), 0);
    EXPECT_EQ(engine.get_app(), &app);  // kept anyway
    EXPECT_EQ(engine.set_app(nullptr), 0);
    app.answer("on_init", 9);
    EXPECT_EQ(engine.init(platform.table(), zor_size{960, 640, 0}, 4, 15), 9);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);  // services stay started
    app.answer("on_start", 1);
    EXPECT_EQ(engine.start(nullptr), 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    engine.on_frame();
    EXPECT_EQ(app.count("on_tick"), 0);
    EXPECT_EQ(renders(), 0);
}

TEST_F(EngineTest, DesignSizeTakesTheWindowWhereZero) {
    platform.render.answer_real("get_size.w", 1136);
    platform.render.answer_real("get_size.h", 640);
    ASSERT_EQ(engine.set_app(&app), 1);
    ASSERT_EQ(engine.init(platform.table(), zor_size{0, 0, 3}, 4, 15), 0);
    EXPECT_EQ(size_text(zor_render_get_logica_size()), "1136x640x0");
    EXPECT_EQ(size_text(root()->get_logica_size()), "1136x640x0");
    EXPECT_EQ(size_text(overlay()->get_size()), "1136x640x0");
    EXPECT_EQ(size_text(zor_render_get_window_size()), "1136x640x0");
}

TEST_F(EngineTest, FirstFrameHasNoElapsedTimeAndRenders) {
    run();
    engine.set_frame_interval(1.0f);
    const int64_t t0 = clock.now_us() + 5000000;  // long after start
    frame_at(t0);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(renders(), 1);
    frame_at(t0 + 250000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0.25", "0.25"}));
    EXPECT_EQ(renders(), 1);
}

TEST_F(EngineTest, ThirtyHertzOverSixtyHertzFramesKeepsPhase) {
    run();
    engine.set_frame_interval(1.0f / 30.0f);
    const int64_t base = clock.now_us();
    auto at = [base](double frames) { return base + static_cast<int64_t>(frames * 1e6 / 60.0 + 0.5); };
    std::vector<int> rendered;
    auto step = [&](double k) {
        const int before = renders();
        frame_at(at(k));
        if (renders() > before) rendered.push_back(static_cast<int>(k * 2));
    };
    for (int k = 0; k <= 6; ++k) step(k);
    step(7.6);  // a late step
    for (int k = 8; k <= 12; ++k) step(k);
    // Half-step units: every second 1/60 s step renders, also after the late one.
    EXPECT_EQ(rendered, (std::vector<int>{0, 4, 8, 12, 16, 20, 24}));

    // A step later than a whole interval renders at once and keeps the phase.
    rendered.clear();
    step(15.5);
    step(16);
    step(17);
    step(18);
    EXPECT_EQ(rendered, (std::vector<int>{31, 32, 36}));
}

TEST_F(EngineTest, ZeroIntervalRendersEveryStep) {
    run();
    for (int k = 0; k < 5; ++k) frame_at(clock.now_us() + 1000);
    EXPECT_EQ(renders(), 5);
    engine.set_frame_interval(-1.0f);
    frame_at(clock.now_us() + 1);
    EXPECT_EQ(renders(), 6);
}

TEST_F(EngineTest, FpsPublishedAfterAFullSecond) {
    run();
    overlay()->set_label_visible(true);
    overlay()->set_frame_pre_sec_visible(true);
    auto shown = [] { return vtest::std_string(overlay()->get_builtin(zor_debugger_scene::builtin_fps).value); };
    const int64_t base = clock.now_us();
    for (int k = 0; k <= 10; ++k) frame_at(base + k * 100000);  // exactly 1000 ms
    EXPECT_EQ(engine.get_fps(), 0.0f);
    EXPECT_EQ(shown(), "0");
    frame_at(base + 1001000);
    EXPECT_EQ(engine.get_fps(), 12.0f);
    EXPECT_EQ(shown(), "12");  // the overlay draws the frame's own count
    overlay()->set_frame_pre_sec_visible(false);
    overlay()->set_label_visible(false);
    frame_at(base + 1500000);
    EXPECT_EQ(engine.get_fps(), 12.0f);  // the next window is not complete
}

TEST_F(EngineTest, ClockSteppingBackCountsAsNoTime) {
    run();
    frame_at(10000000);
    frame_at(9000000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0", "0"}));
    frame_at(9016000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0.016", "0.016"}));
}

TEST_F(EngineTest, ResumeKeepsThePauseOutOfTheDelta) {
    run();
    frame_at(1000000);
    engine.pause();
    frame_at(2000000);  // paused: no step
    EXPECT_EQ(app.count("on_tick"), 1);
    clock.set_us(60000000);
    engine.resume();
    frame_at(60100000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0.1", "0.1"}));
}

TEST_F(EngineTest, TimeScale) {
    run();
    engine.set_time_scale(2.0f);
    engine.set_time_scale(-1.0f);  // ignored
    EXPECT_EQ(engine.get_time_scale(), 2.0f);
    frame_at(1000000);
    frame_at(1500000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"1", "0.5"}));
    EXPECT_EQ(log.back(), "render.commit_frame");
    engine.set_time_scale(0.0f);
    frame_at(2000000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0", "0.5"}));
    EXPECT_EQ(renders(), 3);
}

class test_request : public zor_http_request {
public:
    const char* get_class_name() const override { return "test_request"; }
};

struct end_recorder : zor_http_response_handler {
    int code = 0, ends = 0, result = -999;
    int on_response_code_handler(zor_http_request*, int c, const char*) override {
        code = c;
        return 0;
    }
    int on_response_attr_handler(zor_http_request*, const char*, const char*) override { return 0; }
    int on_response_body_progress(zor_http_request*, int, int, int) override { return 0; }
    int on_response_end_handler(zor_http_request*, int r) override {
        ++ends;
        result = r;
        return 0;
    }
};

// A retained request started now.
struct transfer {
    zor_ref<test_request> req{new test_request};
    end_recorder rec;
    explicit transfer(const std::string& url) {
        req->set_url(url.c_str());
        req->set_response_handler(&rec);
        EXPECT_EQ(zor_http_start_request(req.get()), 1);
    }
    ~transfer() {
        zor_http_stop_request(req.get());
        req.reset();  // before the recorder it reports to
    }
};

// Close lets transfers the server answers finish (the game's handler hears
// their end), and cancels one the server never answers once the limit has
// passed on the close clock, also when the engine clock stands still (a
// headless run after its last frame).
TEST_F(EngineTest, CloseFinishesAnsweredTransfersAndCancelsSilentOnes) {
    vtest::clear_proxy_environment();
    vtest::http_server server;
    ASSERT_TRUE(server.ok());
    std::atomic<bool> peer_closed{false};
    vtest::tcp_server silent([&](int fd) {
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        peer_closed = true;
        return false;
    });

    run();
    engine.set_close_clock(nullptr);  // wall time: the answer may take a while on a loaded machine
    engine.set_close_http_limit(60000);
    {
        transfer answered(server.url("/status?code=200"));
        engine.close();
        EXPECT_EQ(answered.rec.ends, 1);
        EXPECT_EQ(answered.rec.result, 0);
        EXPECT_EQ(answered.rec.code, 200);
    }
    engine.shutdown();

    run();
    engine.set_clock([] { return int64_t(42); });
    int64_t close_now = 0;
    int close_reads = 0;
    engine.set_close_clock([&] {
        ++close_reads;
        return close_now += 1000000;  // a second passes at each reading
    });
    engine.set_close_http_limit(5000);
    {
        transfer stuck("http://127.0.0.1:" + std::to_string(silent.port()) + "/never");
        ASSERT_TRUE(wait_for([&] {
            zor_http_update();
            return silent.accepted() >= 1;
        }));
        engine.close();
        EXPECT_EQ(stuck.rec.ends, 0);  // cancelled: the game hears nothing more of it
        EXPECT_EQ(zor_http_running_count() + zor_http_waiting_count(), 0);
        EXPECT_LE(close_reads, 8);
        EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    }
    EXPECT_TRUE(wait_for([&] { return peer_closed.load(); }));  // the connection was let go
}

struct order_listener : zor_object {
    order_listener(std::vector<std::string>* s, bool c) : seen(s), consume(c) {}
    const char* get_class_name() const override { return "order_listener"; }
    std::vector<std::string>* seen;
    bool consume;
    void on_event(zor_event* e, void*) {
        seen->push_back("listener " + vtest::std_string(e->get_type()));
        if (consume) e->set_consumed(true);
    }
};

TEST_F(EngineTest, PostedEventsReachListenersThenTheScene) {
    run();
    root()->append_child(new vtest::box_node("button", 100, 50, 0xffffffffu, &log));
    order_listener keep(&log, false);
    zor_event_listener l(&keep, &order_listener::on_event);
    engine.append_listener(zorcstringref("zor.event.type.touch.start"), l);
    zor_ref<zor_touch_event> touch(new zor_touch_event(zorcstringref("zor.event.type.touch.start"), 1, 10, 20));
    EXPECT_EQ(engine.send_touch_event(touch.get()), 1);
    touch.reset();  // the queue holds its own copy
    frame_at(1000000);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "listener zor.event.type.touch.start");
    EXPECT_EQ(log[1], "button.on_start");

    order_listener eat(&log, true);
    zor_event_listener l2(&eat, &order_listener::on_event);
    engine.append_listener(zorcstringref("zor.event.type.touch.ended"), l2);
    zor_touch_event ended(zorcstringref("zor.event.type.touch.ended"), 1, 10, 20);
    engine.send_touch_event(&ended);
    log.clear();
    frame_at(1100000);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "listener zor.event.type.touch.ended");
    EXPECT_EQ(log[1], "render.logica_resize");  // consumed: the scene never sees it
    EXPECT_EQ(std::count(log.begin(), log.end(), "button.on_ended"), 0);
}

// A text box holding the keyboard, as the input dispatcher sees it.
struct focused_box : zor_input_delegate {
    void on_input_begin(float, float, float) override {}
    void on_input_end(float, float) override {}
    void insert(const zorcstringref&) override {}
    void insert_text(const zorcstringref&) override {}
    void delete_range(int, int) override {}
    void delete_backward() override {}
    void delete_line() override {}
    void move_caret_to_end() override {}
    int get_selection_start() override { return 0; }
    int get_selection_length() override { return 0; }
    zorcstring get_text() override { return zorcstring(); }
    void set_text(const zorcstringref&) override {}
    zor_rect get_input_rect() override { return zor_rect(); }
    int get_input_type() override { return 0; }
    void on_input_touch_start(zor_touch_event*) override { note("box start"); }
    void on_input_touch_moved(zor_touch_event*) override { note("box moved"); }
    void on_input_touch_ended(zor_touch_event*) override { note("box ended"); }
    void on_input_touch_cancelled(zor_touch_event*) override { note("box cancelled"); }
};

struct logging_async : zor_async_event {
    const char* get_class_name() const override { return "logging_async"; }
    zorcstring to_string() const override { return zorcstring("logging_async"); }
    zor_event* clone() const override { return new logging_async(); }
    bool equals(const zor_event* o) const override { return o == this; }
    void run() override { note("async run"); }
};

TEST_F(EngineTest, FocusedTextBoxSeesTouchesFirst) {
    run();
    root()->append_child(new vtest::box_node("button", 100, 50, 0xffffffffu, &log));
    focused_box box;
    ASSERT_EQ(zor_input_dispatcher::get_instance()->open_keyboard(&box), 0);
    order_listener keep(&log, false);
    zor_event_listener l(&keep, &order_listener::on_event);
    for (const char* type : {"zor.event.type.touch.moved", "zor.event.type.keypd.down", "zor.event.type.async"}) {
        engine.append_listener(zorcstringref(type), l);
    }
    zor_touch_event start(zorcstringref("zor.event.type.touch.start"), 2, 5, 5);
    zor_touch_event moved(zorcstringref("zor.event.type.touch.moved"), 2, 6, 6);
    zor_keypd_event key(zorcstringref("zor.event.type.keypd.down"), 13);
    logging_async async;
    engine.send_touch_event(&start);
    engine.send_touch_event(&moved);
    engine.send_event(&key);
    engine.send_event(&async);
    log.clear();
    frame_at(1000000);
    zor_input_dispatcher::get_instance()->close_keyboard();
    const auto drawn = std::find(log.begin(), log.end(), "render.logica_resize");
    const std::vector<std::string> events(log.begin(), drawn);
    const std::vector<std::string> expected = {
        "box start", "button.on_start",
        "box moved", "listener zor.event.type.touch.moved", "button.on_moved",
        // Only touches go to the text box.
        "listener zor.event.type.keypd.down",
        // An async event runs itself instead of reaching listeners.
        "async run",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(EngineTest, ConfigureFileLoadedAtSetUpAndSavedAtShutdown) {
    vtest::folder_files files;
    zor_configure_store seed;
    zor_configure_append(seed, zorcstringref("lang"), zorcstringref("en"));
    ASSERT_TRUE([&] {
        zor_file_init(&files);
        return zor_configure_save_file(seed, zorcstringref("/document/configure"));
    }());
    zor_configure_clear(seed);
    const std::string path = files.real("/document/configure");
    const std::string original = vtest::read_file(path);

    zor_platform_table t = platform.table();
    t.file = &files;
    // A refused set-up never loaded the store, so shutdown leaves the file alone.
    t.market = nullptr;
    ASSERT_EQ(engine.init(t, zor_size{960, 640, 0}, 4, 15), -1);
    engine.shutdown();
    EXPECT_EQ(vtest::read_file(path), original);

    t.market = &platform.market;
    engine.set_gl(false);  // shutdown put the engine's default back
    ASSERT_EQ(engine.init(t, zor_size{960, 640, 0}, 4, 15), 0);
    const zor_configure_store& store = zor_configure_get_store();
    ASSERT_EQ(store.get_count(), 1);
    EXPECT_EQ(vtest::std_string(store.get_head()->value->value), "en");
    zor_configure_append(zor_configure_get_store(), zorcstringref("music"), zorcstringref("off"));
    engine.shutdown();
    EXPECT_EQ(zor_file_get_interface(), nullptr);  // it went with the engine's platform
    EXPECT_EQ(zor_configure_get_store().get_count(), 0);  // written back and let go
    zor_file_init(&files);
    zor_configure_store back;
    ASSERT_TRUE(zor_configure_load_file(back, zorcstringref("/document/configure")));
    EXPECT_EQ(back.get_count(), 2);
    zor_configure_clear(back);
    zor_file_init(nullptr);
}

// The timer service, driven by the engine's frame step with scaled time.
TEST_F(EngineTest, TimersRunWithScaledTime) {
    run();
    timer_owner owner;
    ASSERT_EQ(zor_timer_add(&owner, zor_timer_member(&timer_owner::on_loop), nullptr, 100, -1), 0);
    engine.set_time_scale(2.0f);
    const int64_t base = clock.now_us();
    frame_at(base);           // first frame: no time, the timer becomes active
    frame_at(base + 60000);   // 120 ms scaled: one loop
    EXPECT_EQ(owner.loops, 1);
    engine.set_time_scale(0.0f);
    frame_at(base + 500000);  // frozen
    EXPECT_EQ(owner.loops, 1);
    EXPECT_EQ(renders(), 3);  // rendering goes on
    zor_timer_remove(&owner);
    engine.close();
    engine.shutdown();
    EXPECT_EQ(zor_timer_count(), 0);
}

TEST_F(EngineTest, SizesAndForwarders) {
    run();
    engine.set_window_size(zor_size{1024, 768, 0});
    engine.set_window_size(zor_size{1024, 768 + 1e-8f, 0});  // same within 2^-23
    engine.set_window_size(zor_size{0, 768, 0});             // ignored
    EXPECT_EQ(app.count("on_window_size_changed"), 1);
    EXPECT_EQ(size_text(engine.get_window_size()), "1024x768x0");
    EXPECT_EQ(size_text(zor_render_get_window_size()), "1024x768x0");

    // A new design size reaches the renderer and both scenes.
    engine.set_logica_size(zor_size{480, 320, 0});
    engine.set_logica_size(zor_size{480, 320, 0});  // the same: not told again
    engine.set_logica_size(zor_size{480, NAN, 0});  // ignored
    EXPECT_EQ(app.count("on_logica_size_changed"), 1);
    EXPECT_EQ(size_text(engine.get_logica_size()), "480x320x0");
    EXPECT_EQ(size_text(root()->get_logica_size()), "480x320x0");
    EXPECT_EQ(size_text(overlay()->get_size()), "480x320x0");

    engine.on_orientation_changed(8);
    engine.on_networktype_changed(2);
    engine.on_enter_background();
    engine.on_enter_foreground();
    engine.on_memory_warning();
    app.answer("on_open_url", 1);
    EXPECT_EQ(engine.open_url(zorcstringref("x://y"), zorcstringref("")), 1);
    EXPECT_EQ(app.count("on_orientation_changed"), 1);
    EXPECT_EQ(app.count("on_networktype_changed"), 1);
    EXPECT_EQ(app.count("on_memory_warning"), 0);
    engine.clear_app();
    EXPECT_EQ(engine.open_url(zorcstringref("x://y"), zorcstringref("")), 0);
}

}  // namespace
