/*
 * Tests zor_engine by swapping each subsystem hook for a lambda that appends its name to a shared
 * log, so lifecycle and per-frame call order can be compared against expected lists. A fixture
 * connects the engine to a settable clock, a fake platform table and a fake app whose lifecycle
 * hooks also log. run() brings the engine to running and then clears every record. Tests step
 * frames at chosen microsecond times and check tick arguments, render counts, fps, event routing,
 * the bounded HTTP wait on close and configure-file persistence. The hook lambdas capture nothing,
 * so SetUp publishes fixture state through globals that TearDown resets.
 */
#include "engine/app/zor_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_app_interface.h"
#include "engine/core/zor_configure.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_input_delegate.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_timer.h"
#include "fake_platform.h"
#include "folder_files.h"
#include "settable_clock.h"

namespace {

// One log for the engine's calls into the app, the render fake and the
// subsystem table, so their relative order shows.
std::vector<std::string>* g_log = nullptr;
// Drops the entry when no fixture has set g_log, so hooks that fire outside a test's lifetime
// record nothing.
void note(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

// Returned by program_selector_create; a nonzero value makes init fail with that same value, as
// SelectorFailureStartsNothing checks.
int g_selector_answer = 0;
int g_http_busy = 0;          // transfers still running
float g_overlay_fps = -1;     // the frames per second the overlay was last drawn with
// Lets the HTTP pump hook move the fixture's clock, which is how close sees time pass without real
// waiting.
vtest::settable_clock* g_clock = nullptr;
int64_t g_pump_advance_us = 0;  // the clock moves this much per HTTP pump

// Every hook logs its name, and size hooks also log their argument, so one list shows the full
// order. name_service_init returns -1, yet LifecycleHookOrder still expects init to return 0, so
// that result does not fail set-up.
zor_engine_services recording_services() {
    zor_engine_services s;
    s.program_selector_create = [] { note("selector_create"); return g_selector_answer; };
    s.program_selector_destroy = [] { note("selector_destroy"); };
    s.glcapability_probe = [] { note("glcapability"); };
    s.drain_deferred_releases = [] { note("drain"); return 0; };
    s.render_set_logica_size = [](const zor_size& z) { note("render_logica " + vtest::arg_text(z)); };
    s.render_set_window_size = [](const zor_size& z) { note("render_window " + vtest::arg_text(z)); };
    s.scene_set_size = [](const zor_size& z) { note("scene_size " + vtest::arg_text(z)); };
    s.scene_get_size = [] { return zor_size{960, 640, 0}; };
    s.scene_flush_event_records = [] { note("scene_flush"); };
    s.scene_on_event = [](zor_event* e) { note("scene_event " + vtest::std_string(e->get_type())); };
    s.scene_render = [](zor_render_interface*) { note("scene_render"); };
    s.scene_clear_children = [] { note("scene_clear"); };
    s.overlay_set_size = [](const zor_size& z) { note("overlay_size " + vtest::arg_text(z)); };
    s.overlay_set_label_style = [] { note("overlay_style"); };
    s.overlay_render = [](zor_render_interface*, float fps) {
        note("overlay_render");
        g_overlay_fps = fps;
    };
    s.overlay_reset = [] { note("overlay_reset"); };
    s.font_init = [](zor_font_interface*) { note("font_init"); return 0; };
    s.font_expire = [](float dt) { note("font_expire " + vtest::arg_text(dt)); };
    s.font_shutdown = [] { note("font_shutdown"); };
    s.task_pool_start = [](int n) { note("tasks_start " + std::to_string(n)); return 0; };
    s.task_pool_update = [] { note("tasks_update"); };
    s.task_pool_stop = [] { note("tasks_stop"); };
    s.http_init = [](zor_system_interface*) { note("http_init"); return 0; };
    s.http_update = [] {
        note("http_update");
        // Each pump advances the shared clock, so the close-time wait can reach its limit in a
        // single-threaded test.
        if (g_clock) g_clock->advance_us(g_pump_advance_us);
    };
    s.http_shutdown = [] { note("http_shutdown"); };
    s.http_running_count = [] { return g_http_busy; };
    s.http_waiting_count = [] { return 0; };
    // Cancelling clears the busy count, so a later running-count query reports no transfers.
    s.http_cancel_all = [] { note("http_cancel"); g_http_busy = 0; };
    s.socket_init = [] { note("socket_init"); return 0; };
    s.socket_update = [] { note("socket_update"); return 0; };
    s.socket_shutdown = [] { note("socket_shutdown"); };
    s.ticker_init = [] { note("ticker_init"); return 0; };
    s.ticker_update = [](float dt) { note("ticker_update " + vtest::arg_text(dt)); };
    s.ticker_shutdown = [] { note("ticker_shutdown"); };
    s.name_service_init = [](zor_name_interface*) { note("name_init"); return -1; };
    s.name_service_update = [] { note("name_update"); };
    s.name_service_shutdown = [] { note("name_shutdown"); };
    s.audio_init = [](zor_audio_interface*) { note("audio_init"); return 0; };
    s.audio_update = [] { note("audio_update"); };
    s.audio_shutdown = [] { note("audio_shutdown"); };
    s.audio_pause = [] { note("audio_pause"); };
    s.audio_resume = [] { note("audio_resume"); };
    s.timer_init = [] { note("timer_init"); return 0; };
    s.timer_update = [](float dt) { note("timer_update " + vtest::arg_text(dt)); };
    s.timer_shutdown = [] { note("timer_shutdown"); };
    return s;
}

class EngineTest : public ::testing::Test {
protected:
    // The globals outlive each test, so they are reset here. The engine clock and the close clock
    // both read the same settable clock; CloseBoundsTheHttpWait later replaces only the engine
    // clock.
    void SetUp() override {
        g_log = &log;
        g_clock = &clock;
        g_selector_answer = 0;
        g_http_busy = 0;
        g_pump_advance_us = 0;
        engine.set_services(recording_services());
        engine.set_clock([this] { return clock.now_us(); });
        engine.set_close_clock([this] { return clock.now_us(); });
        // Only these lifecycle hooks go into the shared log with an "app." prefix; other hooks
        // such as on_tick are only counted by the fake app.
        for (const char* op : {"on_create", "on_init", "on_destroy", "on_start", "on_close", "on_pause",
                               "on_resume", "on_draw", "on_enter_background", "on_enter_foreground"}) {
            app.on_call(op, [op] { note(std::string("app.") + op); });
        }
        for (const char* op : {"get_size", "logica_resize", "clear", "commit_frame"}) {
            platform.render.on_call(op, [op] { note(std::string("render.") + op); });
        }
    }
    // The input dispatcher singleton and the zor_file backend are process-wide, so they are
    // cleared here to keep one test's state from reaching the next.
    void TearDown() override {
        engine.clear_app();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
        zor_file_init(nullptr);
        g_log = nullptr;
        g_clock = nullptr;
    }

    // Set up and start, then forget the calls made so far.
    void run() {
        // Success values differ by step: set_app and start return 1, init returns 0.
        ASSERT_EQ(engine.set_app(&app), 1);
        // 15 is the orientation mask that get_orientation_mask later reports.
        ASSERT_EQ(engine.init(platform.table(), zor_size{960, 640, 0}, 4, 15), 0);
        ASSERT_EQ(engine.start(nullptr), 1);
        // Clearing all three records means each test sees only what happens after start.
        log.clear();
        app.clear_calls();
        platform.render.clear_calls();
    }
    // Steps one frame at the given clock time (microseconds).
    void frame_at(int64_t us) {
        // Sets an absolute time rather than advancing it, so callers pass clock.now_us() plus an
        // offset when they want a step.
        clock.set_us(us);
        engine.on_frame();
    }
    // One commit_frame per rendered frame, so this counts frames actually drawn rather than steps
    // taken.
    int renders() const { return platform.render.count("commit_frame"); }

    std::vector<std::string> log;
    vtest::settable_clock clock;
    vtest::fake_platform platform;
    vtest::fake_app app;
    zor_engine engine;
};

// The design size {960, 0, 5} comes out in the log as 960x640x0: the zero height is taken from the
// render fake's window size, and the third field is not kept.
TEST_F(EngineTest, LifecycleHookOrder) {
    EXPECT_EQ(engine.set_app(&app), 1);
    EXPECT_EQ(engine.init(platform.table(), zor_size{960, 0, 5}, 4, 15), 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    EXPECT_EQ(engine.start(nullptr), 1);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
    engine.pause();
    // The log below holds a single app.on_pause, so this second call has no effect.
    engine.pause();  // only from running
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_PAUSED);
    engine.resume();
    engine.resume();  // only from paused
    // close returns the engine to STATE_SETUP, not STATE_CREATED; only shutdown goes back to
    // CREATED.
    engine.close();
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    EXPECT_EQ(engine.get_orientation_mask(), 15);
    EXPECT_TRUE(engine.is_orientation_supported(8));
    engine.shutdown();
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_CREATED);

    // Services stop roughly in reverse of their start order, after app.on_destroy and with the
    // selector last. On close, http_cancel and drain appear even with no transfers running, but no
    // http_update pump does.
    const std::vector<std::string> expected = {
        "app.on_create",
        // set-up
        "selector_create", "glcapability", "render.get_size",
        "render_logica 960x640x0", "scene_size 960x640x0", "overlay_size 960x640x0",
        "render_window 960x640x0",
        "font_init", "tasks_start 1", "http_init", "socket_init", "ticker_init", "name_init",
        "audio_init", "timer_init", "overlay_style", "app.on_init",
        "app.on_start", "app.on_pause", "audio_pause", "audio_resume", "app.on_resume",
        // close
        "scene_clear", "app.on_close", "http_cancel", "drain",
        // shutdown
        "app.on_destroy", "timer_shutdown", "audio_shutdown", "name_shutdown", "ticker_shutdown",
        "socket_shutdown", "http_shutdown", "tasks_stop", "overlay_reset", "font_shutdown",
        "selector_destroy",
    };
    EXPECT_EQ(log, expected);
    // Shutdown leaves the engine as a new one: no orientations, no app, no platform.
    EXPECT_EQ(engine.get_orientation_mask(), 0);
    EXPECT_FALSE(engine.is_orientation_supported(8));
    EXPECT_EQ(engine.get_app(), nullptr);
    EXPECT_EQ(engine.get_platform_table().system, nullptr);
}

// Clearing the app between close and shutdown leaves shutdown no app to send on_destroy to, while
// on_close has already run.
TEST_F(EngineTest, TerminateSequenceSkipsDestroy) {
    run();
    engine.close();
    engine.clear_app();
    engine.shutdown();
    EXPECT_EQ(app.count("on_destroy"), 0);
    EXPECT_EQ(app.count("on_close"), 1);
}

// Each pass nulls one platform entry. init must then return -1 before logging anything, stay in
// STATE_CREATED and keep no platform pointer.
TEST_F(EngineTest, SetUpRefusesAnEmptyEntry) {
    ASSERT_EQ(engine.set_app(&app), 1);
    log.clear();
    for (int i = 0; i < zor_platform_table::count; ++i) {
        // Index 8 is the unused slot in the list below, so it is never cleared.
        if (i == 8) continue;
        zor_platform_table t = platform.table();
        // Cast to a common pointer type so one indexed loop can clear any entry; the array order
        // decides which entry index i names.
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
    // After only refused set-ups, start refuses too.
    EXPECT_EQ(engine.start(nullptr), 0);
}

// A nonzero selector answer ends init right after selector_create, so no other service starts;
// app.on_create in the log comes from set_app.
TEST_F(EngineTest, SelectorFailureStartsNothing) {
    g_selector_answer = 7;
    ASSERT_EQ(engine.set_app(&app), 1);
    EXPECT_EQ(engine.init(platform.table(), zor_size{960, 640, 0}, 4, 15), 7);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_CREATED);
    EXPECT_EQ(log, (std::vector<std::string>{"app.on_create", "selector_create"}));
}

// A nonzero on_create makes set_app return 0 but still keeps the app.
TEST_F(EngineTest, FailedHooksKeepTheEngineStill) {
    app.answer("on_create", 3);
    EXPECT_EQ(engine.set_app(&app), 0);
    EXPECT_EQ(engine.get_app(), &app);  // kept anyway
    // Refused with 0; init below still reaches the app's on_init and returns its 9, so the null
    // did not replace the app.
    EXPECT_EQ(engine.set_app(nullptr), 0);
    app.answer("on_init", 9);
    EXPECT_EQ(engine.init(platform.table(), zor_size{960, 640, 0}, 4, 15), 9);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);  // services stay started
    app.answer("on_start", 1);
    // A nonzero on_start makes start return 0, and the engine stays in STATE_SETUP, where on_frame
    // neither ticks nor renders.
    EXPECT_EQ(engine.start(nullptr), 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);
    engine.on_frame();
    EXPECT_EQ(app.count("on_tick"), 0);
    EXPECT_EQ(renders(), 0);
}

// Both design dimensions are zero, so both come from the window size the render fake reports.
TEST_F(EngineTest, DesignSizeTakesTheWindowWhereZero) {
    platform.render.answer_real("get_size.w", 1136);
    platform.render.answer_real("get_size.h", 640);
    ASSERT_EQ(engine.set_app(&app), 1);
    ASSERT_EQ(engine.init(platform.table(), zor_size{0, 0, 3}, 4, 15), 0);
    // Index 4 follows on_create, selector_create, glcapability and render.get_size in set-up
    // order; index 7 follows the scene and overlay sizes.
    EXPECT_EQ(log[4], "render_logica 1136x640x0");
    EXPECT_EQ(log[7], "render_window 1136x640x0");
}

// The first frame after start has zero elapsed time, so the timed hooks log 0 even with scale 0.5.
// Deferred releases drain and scene events flush before the services update, and rendering comes
// last.
TEST_F(EngineTest, FrameStepOrder) {
    run();
    engine.set_time_scale(0.5f);
    frame_at(clock.now_us());
    const std::vector<std::string> expected = {
        "drain", "scene_flush", "tasks_update", "socket_update", "http_update", "name_update",
        "audio_update", "font_expire 0", "ticker_update 0", "timer_update 0",
        "render.logica_resize", "render.clear", "scene_render", "app.on_draw", "overlay_render",
        "render.commit_frame",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(platform.render.last_args("logica_resize"), (std::vector<std::string>{"960x640x0"}));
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

// Steps are in 1/60 s units, and rendered stores them doubled, so 7.6 shows as 15. Renders at 0,
// 2, 4 ... 12 give 0, 4 ... 24. The late 7.6 step is before the 8 due time and does not render,
// and 8 still does, so the schedule keeps its grid.
TEST_F(EngineTest, ThirtyHertzOverSixtyHertzFramesKeepsPhase) {
    run();
    engine.set_frame_interval(1.0f / 30.0f);
    const int64_t base = clock.now_us();
    // Converts a frame count to microseconds, rounding to nearest by adding 0.5 before truncation.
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
    // The last render was at 12, so 14 was due. 15.5 is past it and renders (31); the next due
    // time stays on the grid at 16 (32), then 18 (36), not 17.5.
    step(15.5);
    step(16);
    step(17);
    step(18);
    EXPECT_EQ(rendered, (std::vector<int>{31, 32, 36}));
}

// With no interval set, every step renders, and a negative interval behaves the same.
TEST_F(EngineTest, ZeroIntervalRendersEveryStep) {
    run();
    for (int k = 0; k < 5; ++k) frame_at(clock.now_us() + 1000);
    EXPECT_EQ(renders(), 5);
    engine.set_frame_interval(-1.0f);
    frame_at(clock.now_us() + 1);
    EXPECT_EQ(renders(), 6);
}

// Eleven frames spanning exactly 1000 ms publish nothing, so the window must exceed one second.
// The frame at 1001 ms is the twelfth, giving 12.
TEST_F(EngineTest, FpsPublishedAfterAFullSecond) {
    run();
    const int64_t base = clock.now_us();
    for (int k = 0; k <= 10; ++k) frame_at(base + k * 100000);  // exactly 1000 ms
    EXPECT_EQ(engine.get_fps(), 0.0f);
    EXPECT_EQ(g_overlay_fps, 0.0f);
    frame_at(base + 1001000);
    EXPECT_EQ(engine.get_fps(), 12.0f);
    EXPECT_EQ(g_overlay_fps, 12.0f);  // the overlay draws the frame's own count
    frame_at(base + 1500000);
    EXPECT_EQ(engine.get_fps(), 12.0f);  // the next window is not complete
}

// Stepping back to 9 s yields a 0 delta rather than a negative one. The next step measures 0.016 s
// from 9 s, so the earlier time became the new reference.
TEST_F(EngineTest, ClockSteppingBackCountsAsNoTime) {
    run();
    frame_at(10000000);
    frame_at(9000000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0", "0"}));
    frame_at(9016000);
    EXPECT_EQ(app.last_args("on_tick"), (std::vector<std::string>{"0.016", "0.016"}));
}

// Time is measured from the resume at 60 s, so the 60.1 s frame ticks 0.1 rather than the 59.1 s
// that includes the pause.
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

// on_tick receives the scaled delta and then the real one: 0.5 s real at scale 2 gives 1 and 0.5.
// Scale 0 is accepted, ticks 0 scaled with 0.5 real and still renders.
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

// The first close pumps until the running count reaches zero; this hook reports done on its third
// pump.
TEST_F(EngineTest, CloseBoundsTheHttpWait) {
    run();
    // Transfers that end by themselves are pumped until done.
    g_http_busy = 1;
    g_pump_advance_us = 1000;
    int pumps = 0;
    zor_engine_services s = recording_services();
    // The hook lambda captures nothing, so it reaches the local counter through this static.
    static int* s_pumps;
    s_pumps = &pumps;
    s.http_update = [] {
        if (++*s_pumps == 3) g_http_busy = 0;
    };
    engine.set_services(s);
    engine.close();
    EXPECT_EQ(pumps, 3);

    // A transfer that never ends is cancelled once the limit has passed.
    engine.set_services(recording_services());
    g_http_busy = 1;
    g_pump_advance_us = 1000000;
    // Each pump adds 1 s, and the expected list shows five pumps before the cancel, which matches
    // a limit of 5000 ms.
    engine.set_close_http_limit(5000);
    log.clear();
    engine.close();
    const std::vector<std::string> expected = {"scene_clear", "app.on_close", "http_update", "http_update",
                                               "http_update", "http_update", "http_update", "http_cancel",
                                               "drain"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_SETUP);

    // The limit runs on the close clock: an engine clock that stands still
    // (a headless run after its last frame) does not hold the exit.
    run();
    // A frozen engine clock gives the same five pumps, because the limit is timed on the close
    // clock, which the pumps still advance.
    engine.set_clock([] { return int64_t(42); });
    g_http_busy = 1;
    log.clear();
    engine.close();
    EXPECT_EQ(log, expected);
}

// Logs each event it receives into the shared list and, when consume is set, marks the event
// consumed.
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

// Events sent between frames are delivered on the next frame. Entries 0 and 1 are drain and
// scene_flush, so dispatch comes right after them: listeners first, then the scene.
TEST_F(EngineTest, PostedEventsReachListenersThenTheScene) {
    run();
    order_listener keep(&log, false);
    zor_event_listener l(&keep, &order_listener::on_event);
    engine.append_listener(zorcstringref("zor.event.type.touch.start"), l);
    zor_touch_event* touch = new zor_touch_event(zorcstringref("zor.event.type.touch.start"), 1, 10, 20);
    touch->retain();
    EXPECT_EQ(engine.send_touch_event(touch), 1);
    touch->release();  // the queue holds its own copy
    frame_at(1000000);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[2], "listener zor.event.type.touch.start");
    EXPECT_EQ(log[3], "scene_event zor.event.type.touch.start");

    order_listener eat(&log, true);
    zor_event_listener l2(&eat, &order_listener::on_event);
    engine.append_listener(zorcstringref("zor.event.type.touch.ended"), l2);
    zor_touch_event ended(zorcstringref("zor.event.type.touch.ended"), 1, 10, 20);
    ended.retain();
    engine.send_touch_event(&ended);
    log.clear();
    frame_at(1100000);
    EXPECT_EQ(log[2], "listener zor.event.type.touch.ended");
    // The next entry after the consuming listener is something other than a scene event.
    EXPECT_NE(log[3].rfind("scene_event", 0), 0u);  // consumed: the scene never sees it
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
    // Only the touch callbacks log; the editing members are stubs the interface requires.
    void on_input_touch_start(zor_touch_event*) override { note("box start"); }
    void on_input_touch_moved(zor_touch_event*) override { note("box moved"); }
    void on_input_touch_ended(zor_touch_event*) override { note("box ended"); }
    void on_input_touch_cancelled(zor_touch_event*) override { note("box cancelled"); }
};

// An async event whose run only logs; equals compares identity, and clone makes a fresh instance.
struct logging_async : zor_async_event {
    const char* get_class_name() const override { return "logging_async"; }
    zorcstring to_string() const override { return zorcstring("logging_async"); }
    zor_event* clone() const override { return new logging_async(); }
    bool equals(const zor_event* o) const override { return o == this; }
    void run() override { note("async run"); }
};

// With the keyboard open on the box, a touch reaches the box before listeners and the scene; each
// case is checked in one frame.
TEST_F(EngineTest, FocusedTextBoxSeesTouchesFirst) {
    run();
    focused_box box;
    ASSERT_EQ(zor_input_dispatcher::get_instance()->open_keyboard(&box), 0);
    order_listener keep(&log, false);
    zor_event_listener l(&keep, &order_listener::on_event);
    for (const char* type : {"zor.event.type.touch.moved", "zor.event.type.keypd.down", "zor.event.type.async"}) {
        engine.append_listener(zorcstringref(type), l);
    }
    zor_touch_event moved(zorcstringref("zor.event.type.touch.moved"), 2, 5, 5);
    zor_keypd_event key(zorcstringref("zor.event.type.keypd.down"), 13);
    logging_async async;
    moved.retain();
    key.retain();
    async.retain();
    engine.send_touch_event(&moved);
    engine.send_event(&key);
    engine.send_event(&async);
    log.clear();
    frame_at(1000000);
    // Closed before the stack-allocated box goes out of scope, so the dispatcher singleton keeps
    // no pointer to it.
    zor_input_dispatcher::get_instance()->close_keyboard();
    // Skips drain and scene_flush at indices 0 and 1 and keeps the seven event entries.
    const std::vector<std::string> events(log.begin() + 2, log.begin() + 9);
    const std::vector<std::string> expected = {
        "box moved", "listener zor.event.type.touch.moved", "scene_event zor.event.type.touch.moved",
        // Only touches go to the text box.
        "listener zor.event.type.keypd.down", "scene_event zor.event.type.keypd.down",
        // An async event runs itself instead of reaching listeners; the scene still sees it.
        "async run", "scene_event zor.event.type.async",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(EngineTest, ConfigureFileLoadedAtSetUpAndSavedAtShutdown) {
    vtest::folder_files files;
    zor_configure_store seed;
    zor_configure_append(seed, zorcstringref("lang"), zorcstringref("en"));
    // The file backend must be installed before saving, because the configure save writes through
    // zor_file.
    ASSERT_TRUE([&] {
        zor_file_init(&files);
        return zor_configure_save_file(seed, zorcstringref("/document/configure"));
    }());
    zor_configure_clear(seed);
    // Maps the virtual path to its on-disk file, so the bytes can be compared directly.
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
    // A successful set-up loads the saved store with its single entry; the added entry is then
    // written back at shutdown, giving two.
    ASSERT_EQ(engine.init(t, zor_size{960, 640, 0}, 4, 15), 0);
    const zor_configure_store& store = zor_configure_get_store();
    ASSERT_EQ(store.get_count(), 1);
    EXPECT_EQ(vtest::std_string(store.get_head()->value->value), "en");
    zor_configure_append(zor_configure_get_store(), zorcstringref("music"), zorcstringref("off"));
    engine.shutdown();
    zor_configure_store back;
    ASSERT_TRUE(zor_configure_load_file(back, zorcstringref("/document/configure")));
    EXPECT_EQ(back.get_count(), 2);
    zor_configure_clear(back);
    // The configure store is process-wide, so it is emptied here along with the file backend.
    zor_configure_clear(zor_configure_get_store());
    zor_file_init(nullptr);
}

// Counts how many times the timer fires its member callback.
struct timer_owner : zor_object {
    const char* get_class_name() const override { return "timer_owner"; }
    int loops = 0;
    void on_loop() { ++loops; }
};

// The subsystems this build has, as the program wires them (without the GL
// ones: there is no GL context here), driven by the engine's frame step.
TEST_F(EngineTest, DefaultServicesRunTimersWithScaledTime) {
    // Uses the subsystems this build supplies, so zor_timer_* work through the engine's real timer
    // update instead of logging lambdas.
    engine.set_services(vtest::engine_services_without_gl());
    run();
    timer_owner owner;
    // Trace: 60 ms real at scale 2 gives 120 ms of timer time, past one 100-unit interval, so one
    // loop.
    ASSERT_EQ(zor_timer_add(&owner, zor_timer_member(&timer_owner::on_loop), nullptr, 100, -1), 0);
    engine.set_time_scale(2.0f);
    const int64_t base = clock.now_us();
    frame_at(base);           // first frame: no time, the timer becomes active
    frame_at(base + 60000);   // 120 ms scaled: one loop
    EXPECT_EQ(owner.loops, 1);
    engine.set_time_scale(0.0f);
    frame_at(base + 500000);  // frozen
    EXPECT_EQ(owner.loops, 1);
    // All three frames render even though the timer is frozen.
    EXPECT_EQ(renders(), 3);  // rendering goes on
    zor_timer_remove(&owner);
    engine.close();
    engine.shutdown();
    // Shutdown leaves no timers registered.
    EXPECT_EQ(zor_timer_count(), 0);
}

// Window size changes reach the app only when the size really changes and both sides are nonzero.
// open_url returns the app's answer and 0 once no app is set.
TEST_F(EngineTest, SizesAndForwarders) {
    run();
    zor_size window;
    zor_engine_services s = recording_services();
    static zor_size* s_window;
    s_window = &window;
    // Static for the same reason as in CloseBoundsTheHttpWait: the capture-less hooks reach the
    // local size through it.
    s.render_get_window_size = [] { return *s_window; };
    s.render_set_window_size = [](const zor_size& z) { *s_window = z; };
    engine.set_services(s);
    engine.set_window_size(zor_size{1024, 768, 0});
    engine.set_window_size(zor_size{1024, 768 + 1e-8f, 0});  // same within 2^-23
    engine.set_window_size(zor_size{0, 768, 0});             // ignored
    EXPECT_EQ(app.count("on_window_size_changed"), 1);
    EXPECT_EQ(engine.get_window_size().w, 1024.0f);

    engine.set_logica_size(zor_size{480, 320, 0});
    EXPECT_EQ(app.count("on_logica_size_changed"), 1);

    engine.on_orientation_changed(8);
    engine.on_networktype_changed(2);
    engine.on_enter_background();
    engine.on_enter_foreground();
    engine.on_memory_warning();
    app.answer("on_open_url", 1);
    EXPECT_EQ(engine.open_url(zorcstringref("x://y"), zorcstringref("")), 1);
    EXPECT_EQ(app.count("on_orientation_changed"), 1);
    EXPECT_EQ(app.count("on_networktype_changed"), 1);
    // The memory warning is not passed on to the app's on_memory_warning hook.
    EXPECT_EQ(app.count("on_memory_warning"), 0);
    engine.clear_app();
    EXPECT_EQ(engine.open_url(zorcstringref("x://y"), zorcstringref("")), 0);
}

}  // namespace
