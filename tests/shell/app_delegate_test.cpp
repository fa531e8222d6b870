// The launch and the lifecycle, touch and text roads of the shell, driven by
// events pushed into SDL's queue as the platform would put them there. The
// view is headless; the services the shell does not make are the kit's fakes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_audio.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_ref.h"
#include "fake_platform.h"
#include "shell_kit.h"
#include "sound_fixtures.h"
#include "testkit.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_glviewer_ios.h"
#include "shell/zor_touches_manager.h"

namespace {

// The fake application object, whose calls outlive it (the delegate deletes it).
class logged_app : public vtest::fake_app {
public:
    explicit logged_app(std::vector<std::string>* log) : mlog(log) {}
    ~logged_app() override {
        mlog->push_back("deleted");
    }
    int on_create() override { return note("on_create"); }
    int on_init(const zor_platform_table&) override { return note("on_init"); }
    void on_destroy() override { note("on_destroy"); }
    int on_start(zor_table<zorcstring, zorcstring>*) override { return note("on_start"); }
    void on_close() override { note("on_close"); }
    void on_pause() override { note("on_pause"); }
    void on_resume() override { note("on_resume"); }
    void on_enter_background() override { note("on_enter_background"); }
    void on_enter_foreground() override { note("on_enter_foreground"); }

private:
    int note(const char* s) {
        mlog->push_back(s);
        return 0;
    }
    std::vector<std::string>* mlog;
};

struct touch_seen {
    std::string type;
    int id;
    float x, y;
};

class Shell : public ::testing::Test {
protected:
    void SetUp() override { launch(); }
    // Launches the view and listens to the engine's touches (the engine's
    // end drops its listeners).
    void launch() {
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine);
        o.make_app = [this] { return new logged_app(&log); };
        o.on_exit = [this](int code) { exit_code = code; };
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching()) << delegate->render()->error();
        for (const char* t : {"zor.event.type.touch.start", "zor.event.type.touch.moved",
                              "zor.event.type.touch.ended", "zor.event.type.touch.cancelled"})
            engine.append_listener(t, zor_event_listener(&Shell::on_touch, this));
    }
    void TearDown() override {
        delegate.reset();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
    }
    static void on_touch(zor_event* e, void* self) {
        auto* t = static_cast<zor_touch_event*>(e);
        static_cast<Shell*>(self)->touches.push_back(
            touch_seen{t->get_type().c_str(), t->get_id(), t->get_x(), t->get_y()});
    }
    // The shell's frame: waiting events, then the engine's frame step.
    void frame() {
        delegate->pump_events();
        engine.on_frame();
    }

    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_engine engine;
    std::vector<std::string> log;
    std::vector<touch_seen> touches;
    int exit_code = -1;
    std::unique_ptr<zor_app_delegate> delegate;
};

TEST_F(Shell, LaunchSetsUpAndStartsTheEngine) {
    EXPECT_EQ(log, (std::vector<std::string>{"on_create", "on_init", "on_start"}));
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
    const zor_platform_table& t = engine.get_platform_table();
    EXPECT_EQ(t.render, delegate->render());
    EXPECT_EQ(t.file, delegate->file());
    EXPECT_EQ(t.unused, nullptr);
    EXPECT_TRUE(t.complete());
    EXPECT_FLOAT_EQ(engine.get_window_size().w, 96);
    EXPECT_FLOAT_EQ(engine.get_logica_size().w, 960);
    // Frames reach the render thread.
    frame();
    EXPECT_TRUE(delegate->render()->wait_presented(1, 60000));
}

TEST_F(Shell, LifecycleEventsMapToTheEngine) {
    log.clear();
    struct step {
        int sdl_event;
        const char* call;  // nullptr: no hook runs
        int state;
    };
    const std::vector<step> steps = {
        {SDL_WINDOWEVENT_FOCUS_GAINED, nullptr, zor_engine::STATE_RUNNING},  // already active
        {SDL_WINDOWEVENT_FOCUS_LOST, "on_pause", zor_engine::STATE_PAUSED},
        {SDL_WINDOWEVENT_MINIMIZED, "on_enter_background", zor_engine::STATE_PAUSED},
        {SDL_WINDOWEVENT_RESTORED, "on_enter_foreground", zor_engine::STATE_PAUSED},
        {SDL_WINDOWEVENT_FOCUS_GAINED, "on_resume", zor_engine::STATE_RUNNING},
        {SDL_WINDOWEVENT_FOCUS_LOST, "on_pause", zor_engine::STATE_PAUSED},
        {SDL_WINDOWEVENT_FOCUS_LOST, nullptr, zor_engine::STATE_PAUSED},
    };
    for (const step& s : steps) {
        log.clear();
        ASSERT_TRUE(vh_window::push_sdl_window_event(s.sdl_event));
        frame();
        EXPECT_EQ(log, s.call ? std::vector<std::string>{s.call} : std::vector<std::string>{}) << s.sdl_event;
        EXPECT_EQ(engine.get_state(), s.state) << s.sdl_event;
    }
}

// The application's interruption (losing the focus) pauses the sound
// device and the engine holds what plays; becoming active again resumes both.
TEST(ShellSound, InterruptionsPauseAndResumeTheSoundDevice) {
    vtest::temp_dir tmp;
    std::filesystem::create_directories(tmp.file("res"));
    vtest::tone_spec spec;
    spec.seconds = 30;
    spec.rate = 8000;
    ASSERT_TRUE(vtest::write_tone(tmp.file("res/long.wav"), spec));
    vtest::fake_platform fakes;
    zor_audio_options ao;
    ao.output = vh_al_output::silent;
    zor_audio_implement_ios audio(ao);
    ASSERT_EQ(audio.is_valid(), 1) << audio.error();
    zor_engine engine;
    std::vector<std::string> log;
    {
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine);
        o.services.audio = &audio;
        o.make_app = [&log] { return new logged_app(&log); };
        zor_app_delegate delegate(o);
        ASSERT_TRUE(delegate.did_finish_launching());
        zor_ref<zor_audio_buffer> b = zor_audio_buffer_acquire("/resource/long.wav");
        ASSERT_NE(b.get(), nullptr) << audio.load_error();
        zor_audio_player* p = zor_audio_player_create(b.get());
        EXPECT_EQ(zor_audio_player_play(p, false), 0);
        EXPECT_EQ(zor_audio_player_is_playing(p), 1);

        ASSERT_TRUE(vh_window::push_sdl_window_event(SDL_WINDOWEVENT_FOCUS_LOST));
        delegate.pump_events();
        EXPECT_EQ(engine.get_state(), zor_engine::STATE_PAUSED);
        EXPECT_TRUE(audio.is_suspended());
        EXPECT_TRUE(audio.device()->paused());
        EXPECT_EQ(zor_audio_player_is_playing(p), 0) << "held by the engine's pause";

        ASSERT_TRUE(vh_window::push_sdl_window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
        delegate.pump_events();
        engine.on_frame();
        EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
        EXPECT_FALSE(audio.is_suspended());
        EXPECT_FALSE(audio.device()->paused());
        EXPECT_EQ(zor_audio_player_is_playing(p), 1);
        zor_audio_player_release(p);
        b.reset();
        delegate.will_terminate();
    }
    EXPECT_EQ(audio.player_count(), 0);
    EXPECT_EQ(audio.buffer_count(), 0);
    zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
}

TEST_F(Shell, QuitTerminatesInOrder) {
    log.clear();
    ASSERT_TRUE(vh_window::push_sdl_quit());
    frame();
    // The quit is only noted inside the frame; the run loop shuts down after it.
    EXPECT_TRUE(delegate->exit_requested());
    EXPECT_FALSE(delegate->terminated());
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_RUNNING);
    EXPECT_TRUE(log.empty());
    delegate->will_terminate();
    // The render thread is gone before the game closes.
    EXPECT_FALSE(delegate->render()->is_valid());
    // close, then the engine forgets the object before shutdown: no destroy hook.
    EXPECT_EQ(log, (std::vector<std::string>{"on_close", "deleted"}));
    EXPECT_TRUE(delegate->terminated());
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(engine.get_state(), zor_engine::STATE_CREATED);
    EXPECT_EQ(engine.get_app(), nullptr);
}

TEST_F(Shell, TouchesArriveWithIdsAndDesignPoints) {
    // The view is 96 x 64 pixels for a 960 x 640 design: points scale by 10.
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 48, 32));
    ASSERT_TRUE(vh_window::push_sdl_mouse_motion(72, 32, true));
    ASSERT_TRUE(vh_window::push_sdl_mouse_motion(72, 32, true));  // no movement: nothing
    ASSERT_TRUE(vh_window::push_sdl_mouse_motion(10, 10, false));  // no button: not a touch
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 80, 40));  // ends elsewhere: moved, then ended
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f));
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 8, 0.5f, 0.5f));
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERUP, 7, 0.25f, 0.5f));  // same point: ended only
    frame();
    // Losing focus cancels the finger still down.
    ASSERT_TRUE(vh_window::push_sdl_window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    ASSERT_TRUE(vh_window::push_sdl_window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    frame();
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERUP, 8, 0.5f, 0.5f));  // already gone: nothing
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 9, 0.1f, 0.1f));
    frame();

    struct want {
        const char* type;
        int id;
        float x, y;
    };
    const std::vector<want> expected = {
        {"zor.event.type.touch.start", 1, 480, 320},  {"zor.event.type.touch.moved", 1, 720, 320},
        {"zor.event.type.touch.moved", 1, 800, 400},  {"zor.event.type.touch.ended", 1, 800, 400},
        {"zor.event.type.touch.start", 1, 240, 320},  {"zor.event.type.touch.start", 2, 480, 320},
        {"zor.event.type.touch.ended", 1, 240, 320},  {"zor.event.type.touch.cancelled", 2, 480, 320},
        {"zor.event.type.touch.start", 3, 96, 64},
    };
    ASSERT_EQ(touches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(touches[i].type, expected[i].type) << i;
        EXPECT_EQ(touches[i].id, expected[i].id) << i;
        EXPECT_NEAR(touches[i].x, expected[i].x, 0.01) << i;
        EXPECT_NEAR(touches[i].y, expected[i].y, 0.01) << i;
    }
}

// A view that goes with touches down leaves nothing to the next one: its
// touches are numbered from 1 again.
TEST_F(Shell, TheNextViewNumbersItsTouchesAfresh) {
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f));
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 8, 0.5f, 0.5f));
    frame();
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(touches[1].id, 2);
    delegate.reset();
    launch();
    touches.clear();
    ASSERT_TRUE(vh_window::push_sdl_finger(SDL_FINGERDOWN, 9, 0.25f, 0.5f));
    frame();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].id, 1);
}

TEST(TouchIds, WrapAndSkipIdsStillInUse) {
    zor_touches_manager touches;
    zor_touches_manager* tm = &touches;
    tm->reset(zor_touches_manager::max_id - 1);
    EXPECT_EQ(tm->makeid(100), zor_touches_manager::max_id - 1);
    EXPECT_EQ(tm->makeid(101), zor_touches_manager::max_id);
    EXPECT_EQ(tm->makeid(100), zor_touches_manager::max_id - 1);  // the same touch keeps its id
    tm->remove(100);
    tm->remove(101);
    EXPECT_EQ(tm->makeid(102), 1);  // after the largest id: 1 again
    EXPECT_EQ(tm->makeid(103), 2);
    tm->reset(zor_touches_manager::max_id);
    tm->makeid(1);  // id max_id
    EXPECT_EQ(tm->makeid_preferring(2, 1), 1);
    EXPECT_EQ(tm->makeid(3), 2);  // wraps past max_id, skips 1 (held)
    EXPECT_EQ(tm->makeid_preferring(4, 1), 3);  // 1 is taken: the next free id
    tm->reset();
}

}  // namespace
