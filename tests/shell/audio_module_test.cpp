// The script audio module. In a script state over real parts (the file
// implementation on temporary roots, the audio implementation on a loopback
// device): functions, values, errors and the references each script object
// owns. Then a game through the headless runner (openal-soft's null backend)
// that plays, loops and releases sound over several frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lauxlib.h"

#include "engine/core/zor_audio.h"
#include "engine/core/zor_file.h"
#include "script_kit.h"
#include "sound_fixtures.h"
#include "testkit.h"
#include "script/qbind_audio.h"
#include "shell/zor_audio_implement_ios.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_runner.h"

namespace {

// Each test gets a file service over three fresh temporary roots, an audio service on a loopback
// device and a script state with the audio module open. TearDown then checks that neither the
// engine nor the audio implementation holds a buffer or player.
class AudioModule : public ::testing::Test {
protected:
    void SetUp() override {
        roots.resource = tmp.file("res");
        roots.data_home = tmp.file("data");
        roots.cache_home = tmp.file("cache");
        std::filesystem::create_directories(roots.resource + "/snd");
        std::filesystem::create_directories(roots.data_home + "/document/snd");
        vtest::tone_spec spec;
        // a.wav and both.wav in the resource root use the default tone, while the document copy of
        // both.wav is 0.2 s long, so the two copies of both.wav differ.
        ASSERT_TRUE(vtest::write_tone(roots.resource + "/snd/a.wav", spec));
        ASSERT_TRUE(vtest::write_tone(roots.resource + "/snd/both.wav", spec));
        spec.seconds = 0.2;
        ASSERT_TRUE(vtest::write_tone(roots.data_home + "/document/snd/both.wav", spec));
        // The fixture keeps ownership of the file implementation; zor_file_init only installs it
        // as the global service, and TearDown uninstalls it last.
        files.reset(new zor_file_implement_ios(roots));
        zor_file_init(files.get());
        zor_audio_options o;
        // Loopback output opens no real device; tests pull samples by hand through
        // device()->render.
        o.output = vh_al_output::loopback;
        audio.reset(new zor_audio_implement_ios(o));
        // An ASSERT in SetUp stops the test before any script runs if the device could not open.
        ASSERT_EQ(audio->is_valid(), 1);
        zor_audio_init(audio.get());
        // The script state is made after both services are installed, so the module's functions
        // find them from the first call.
        lua.reset(new vtest::script_state());
        qbind_open_audio(lua->get());
    }
    void TearDown() override {
        // The script state goes first so its finalizers release buffers and players while the
        // audio service is still installed; the live counts are checked only after shutdown.
        lua.reset();  // collects every script object
        zor_audio_shutdown();
        EXPECT_EQ(zor_audio_buffer_live_count(), 0);
        EXPECT_EQ(zor_audio_player_live_count(), 0);
        EXPECT_EQ(audio->buffer_count(), 0);
        // Tests the configure store's binary image. A test-side image_writer builds images byte by
        // byte, apart from the engine's builder, and ConfigureTest loads, saves and parses them
        // through the zor_configure functions over a folder-backed file service installed in
        // SetUp. The image is a 44-byte header (12-byte magic, 4-byte version, 16-byte MD5 of the
        // encoded payload, 8-byte key, 2-byte payload length, 2 zero bytes) followed by the
        // payload. The payload holds length-prefixed key and value pairs XORed with the key. The
        // tests check that good images round-trip and that damaged ones load nothing while leaving
        // the list and the file untouched. They also check that oversize payloads and failed
        // writes leave the old file in place.
        EXPECT_EQ(audio->player_count(), 0);
        // The global pointer is cleared before the implementation is destroyed, so no service call
        // can reach a deleted object.
        zor_audio_init(nullptr);
        audio.reset();
        zor_file_init(nullptr);
    }
    // Looks up the engine buffer registered under the full root path and returns its reference
    // count, or 0 when no buffer of that path is alive.
    int refs(const char* path) {
        zor_audio_buffer* b = zor_audio_buffer::search(path);
        return b ? b->get_ref_count() : 0;
    }
    std::string eval(const std::string& e) { return lua->eval(e); }
    // A non-empty string is the script error; the failing code is printed with it.
    void run(const std::string& code) { ASSERT_EQ(lua->run(code), "") << code; }
    // A second full cycle frees objects whose finalizers ran in the first.
    void collect() { run("collectgarbage('collect') collectgarbage('collect')"); }

    vtest::temp_dir tmp;
    zor_file_roots roots;
    std::unique_ptr<zor_file_implement_ios> files;
    std::unique_ptr<zor_audio_implement_ios> audio;
    std::unique_ptr<vtest::script_state> lua;
};

// Each case is one call form with its printed result. Two arguments join a folder and a name below
// the roots, searching "/document/" before "/resource/". Empty parts, extra or non-string
// arguments, missing files, climbing names and embedded NULs all give nil.
TEST_F(AudioModule, BufferCreateForms) {
    struct create_case {
        const char* call;
        const char* result;
    };
    const create_case cases[] = {
        {"audio.buffer_create('/resource/snd/a.wav')", "zor.audio.buffer:{ file:/resource/snd/a.wav}"},
        {"audio.buffer_create('snd', 'a.wav')", "zor.audio.buffer:{ file:/resource/snd/a.wav}"},
        // below "/document/" first, then "/resource/"
        {"audio.buffer_create('snd', 'both.wav')", "zor.audio.buffer:{ file:/document/snd/both.wav}"},
        {"audio.buffer_create('snd//', 'a.wav')", "zor.audio.buffer:{ file:/resource/snd/a.wav}"},
        {"audio.buffer_create('')", "nil"},
        {"audio.buffer_create()", "nil"},
        {"audio.buffer_create('snd', '')", "nil"},
        {"audio.buffer_create('', 'a.wav')", "nil"},
        {"audio.buffer_create('snd', 'a.wav', 1)", "nil"},
        {"audio.buffer_create({})", "nil"},
        {"audio.buffer_create('/resource/snd/none.wav')", "nil"},
        // names cannot climb out of the roots
        {"audio.buffer_create('..', 'res/snd/a.wav')", "nil"},
        {"audio.buffer_create('snd/../..', 'etc/passwd')", "nil"},
        {"audio.buffer_create('snd', '../snd/a.wav')", "nil"},
        {"audio.buffer_create('snd', 'a.wav\\0.txt')", "nil"},
    };
    for (const create_case& c : cases) EXPECT_EQ(eval(c.call), c.result) << c.call;
    // No case keeps its object in a variable, so after collection even the successful loads leave
    // no engine buffer.
    collect();
    EXPECT_EQ(zor_audio_buffer_live_count(), 0);
}

TEST_F(AudioModule, EachObjectOwnsOneReference) {
    run("b1 = audio.buffer_create('/resource/snd/a.wav')");
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1);
    run("b2 = audio.buffer_create('/resource/snd/a.wav') b3 = audio.buffer_create('snd', 'a.wav')");
    // Both creation forms return the one script object already pushed for that buffer; rawequal
    // skips any __eq.
    EXPECT_EQ(eval("rawequal(b1, b2) and rawequal(b1, b3)"), "true");
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1) << "pushing the same object again takes none";
    run("p = audio.player_create(b1)");
    // The player takes its own reference, separate from the buffer object's.
    EXPECT_EQ(refs("/resource/snd/a.wav"), 2);
    EXPECT_EQ(eval("rawequal(p.buffer, b1)"), "true");
    run("b1, b2, b3 = nil, nil, nil");
    collect();
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1) << "only the player holds it";
    // the buffer object made from the player takes its own reference
    run("pb = p.buffer");
    EXPECT_EQ(refs("/resource/snd/a.wav"), 2);
    EXPECT_EQ(eval("pb.filepath"), "/resource/snd/a.wav");
    EXPECT_EQ(eval("rawequal(pb, p.buffer)"), "true");
    run("pb = nil");
    collect();
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1);
    // The method is fetched before the release, so it can still be called on the emptied player.
    run("play = p.play audio.player_release(p)");
    EXPECT_EQ(zor_audio_buffer_live_count(), 0);
    EXPECT_EQ(eval("p"), "zor.audio.player:[null]");
    EXPECT_EQ(eval("p.volume"), "nil");
    EXPECT_EQ(eval("play(p)"), "false") << "a method on an emptied player";
    // Releasing an already emptied player raises no error.
    run("audio.player_release(p) p = nil");
    collect();
    // release by hand empties the object; its collection gives nothing back twice
    run("b = audio.buffer_create('/resource/snd/a.wav') q = audio.player_create(b) audio.buffer_release(b)");
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1);
    EXPECT_EQ(eval("b"), "zor.audio.buffer:null");
    EXPECT_EQ(eval("b.filepath"), "nil");
    EXPECT_EQ(eval("audio.player_create(b)"), "nil");
    // A second release and the later collection of b give back nothing more: the count stays at
    // q's 1.
    run("audio.buffer_release(b) b = nil");
    collect();
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1);
    EXPECT_EQ(eval("q.buffer.filepath"), "/resource/snd/a.wav") << "a fresh object for the live buffer";
    run("q = nil");
    collect();
    EXPECT_EQ(zor_audio_buffer_live_count(), 0);
}

TEST_F(AudioModule, PlayerKeysAndMethods) {
    run("b = audio.buffer_create('/resource/snd/a.wav') p = audio.player_create(b)");
    EXPECT_EQ(eval("p"), "zor.audio.player:{filepath:/resource/snd/a.wav}");
    // The default tone lasts 0.1 s: 0.1 * 1000 + 0.5 floors to 100.
    EXPECT_EQ(eval("math.floor(p.duration * 1000 + 0.5)"), "100");
    EXPECT_EQ(eval("p.position"), "0");
    EXPECT_EQ(eval("p.volume"), "1");
    EXPECT_EQ(eval("p.isplaying"), "false");
    EXPECT_EQ(eval("p.nothing"), "nil");
    // Each read of a method key yields the same function value.
    EXPECT_EQ(eval("p.play == p.play"), "true");
    EXPECT_EQ(eval("p:play(true)"), "true");
    EXPECT_EQ(eval("p.isplaying"), "true");
    EXPECT_EQ(eval("p:play(true)"), "true") << "already playing";
    EXPECT_EQ(eval("p:pause()"), "true");
    EXPECT_EQ(eval("p.isplaying"), "false");
    EXPECT_EQ(eval("p:resume()"), "true");
    EXPECT_EQ(eval("p.isplaying"), "true");
    EXPECT_EQ(eval("p:rewind()"), "true");
    EXPECT_EQ(eval("p:stop()"), "true");
    EXPECT_EQ(eval("p.isplaying"), "false");
    // A buffer passed as self makes each method return false instead of raising an error.
    for (const char* m : {"play", "stop", "pause", "resume", "rewind"})
        EXPECT_EQ(eval(std::string("p.") + m + "(b)"), "false") << m << " on a buffer";
    run("p.volume = 0.25");
    EXPECT_EQ(eval("p.volume"), "0.25");
    // Values above 1 read back as 1.
    run("p.volume = 7");
    EXPECT_EQ(eval("p.volume"), "1");
    // A string volume is ignored and duration cannot be set; neither raises an error.
    run("p.volume = 'loud' p.duration = 3");
    EXPECT_EQ(eval("p.volume"), "1");
    EXPECT_EQ(eval("audio.player_create(audio.player_create(b))"), "nil");
    EXPECT_EQ(eval("audio.player_create('b')"), "nil");
    // Two players made from one buffer are distinct objects, while their buffer objects compare
    // equal.
    EXPECT_EQ(eval("p == audio.player_create(b)"), "false");
    EXPECT_EQ(eval("b == p.buffer"), "true");
}

TEST_F(AudioModule, MusicFunctions) {
    // Loops of 2 and -1 give keys 1 and 2; loops of 0 or below -1, a missing file and a non-string
    // path each give -1. Without the third argument the call returns nothing, which prints as nil.
    EXPECT_EQ(eval("audio.music_play('/resource/snd/a.wav', 2, true)"), "1");
    EXPECT_EQ(eval("audio.music_play('/resource/snd/a.wav', -1, false)"), "2");
    EXPECT_EQ(eval("audio.music_play('/resource/snd/a.wav', 0, true)"), "-1");
    EXPECT_EQ(eval("audio.music_play('/resource/snd/a.wav', -2, true)"), "-1");
    EXPECT_EQ(eval("audio.music_play('/resource/snd/none.wav', 1, true)"), "-1");
    EXPECT_EQ(eval("audio.music_play('/resource/snd/a.wav', 1)"), "nil");
    EXPECT_EQ(eval("audio.music_play({}, 1, true)"), "-1");
    // Only the two accepted calls made keyed players.
    EXPECT_EQ(zor_audio_keyed_count(), 2);
    run("audio.music_pause(2)");
    EXPECT_TRUE(zor_audio_music_player(2)->is_paused());
    run("audio.music_resume(2, 3)");  // two arguments: nothing happens
    EXPECT_TRUE(zor_audio_music_player(2)->is_paused());
    // A non-number key and an unknown key are ignored without error.
    run("audio.music_resume(2) audio.music_rewind(2) audio.music_stop('x') audio.music_stop(99)");
    EXPECT_FALSE(zor_audio_music_player(2)->is_paused());
    run("audio.music_stop(1)");
    // The release of a stopped keyed player happens in zor_audio_update, so the lookup comes after
    // it.
    zor_audio_update();
    EXPECT_EQ(zor_audio_music_player(1), nullptr) << "stopped on its last loop with the release flag";
    EXPECT_NE(zor_audio_music_player(2), nullptr);
}

// p is released by hand while playing and q is collected while playing; both must stop and leave
// no player behind.
TEST_F(AudioModule, ReleaseWhilePlayingAndCollectWhilePlaying) {
    run("b = audio.buffer_create('/resource/snd/a.wav')"
        "p = audio.player_create(b) p:play(true)"
        "q = audio.player_create(b) q:play(true)"
        "audio.player_release(p)"
        "q = nil");
    collect();
    EXPECT_EQ(zor_audio_player_live_count(), 0);
    EXPECT_EQ(audio->player_count(), 0);
    // 4096 stereo frames of 16-bit samples make 8192 values.
    std::vector<int16_t> out(4096 * 2);
    ASSERT_TRUE(audio->device()->render(out.data(), 4096));
    EXPECT_LT(vtest::rms(out, 2048, 2048), 0.001) << "nothing plays any more";
    // The variable p still holds the emptied script object.
    EXPECT_EQ(eval("tostring(p)"), "zor.audio.player:[null]");
}

// The allocator and user data in force before the swap, kept so refusing_alloc can forward frees
// and shrinks.
lua_Alloc g_real_alloc = nullptr;
void* g_real_ud = nullptr;

// Refuses every allocation that grows a block; frees and shrinks go through.
void* refusing_alloc(void*, void* p, size_t old_size, size_t new_size) {
    // A null return for growth makes the script runtime raise a memory error inside the protected
    // call.
    if (new_size > old_size) return nullptr;
    return g_real_alloc(g_real_ud, p, old_size, new_size);
}

// Runs the chunk with a script heap that gives nothing: its status.
int run_without_memory(lua_State* L, const char* code) {
    // The chunk is compiled and stack space reserved while memory is still available, so only the
    // call itself runs without it.
    if (luaL_loadstring(L, code) != 0) return -1;
    if (!lua_checkstack(L, 32)) return -1;
    g_real_alloc = lua_getallocf(L, &g_real_ud);
    lua_setallocf(L, refusing_alloc, nullptr);
    // The protected call turns the memory error into LUA_ERRMEM instead of unwinding past the
    // test.
    int status = lua_pcall(L, 0, 1, 0);
    // The real allocator is back before anything else touches the state; settop then drops the
    // result or error.
    lua_setallocf(L, g_real_alloc, g_real_ud);
    lua_settop(L, 0);
    return status;
}

// Each step fails after the engine object is made but before its script object is, and checks that
// the engine object is given back.
TEST_F(AudioModule, ObjectsThatCannotBeMadeGiveTheirEngineObjectsBack) {
    lua_State* L = lua->get();
    EXPECT_EQ(run_without_memory(L, "return audio.buffer_create('/resource/snd/a.wav')"), LUA_ERRMEM);
    EXPECT_EQ(zor_audio_buffer_live_count(), 0) << "the reference taken for the object is given back";
    run("b = audio.buffer_create('/resource/snd/a.wav')");
    // The player is made and deleted again; b's reference on the buffer is untouched.
    EXPECT_EQ(run_without_memory(L, "return audio.player_create(b)"), LUA_ERRMEM);
    EXPECT_EQ(zor_audio_player_live_count(), 0) << "the new player is deleted";
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1);
    run("p = audio.player_create(b) b = nil");
    collect();
    // With b collected, the fresh buffer object for p.buffer cannot be made, and the reference
    // taken for it is returned.
    EXPECT_EQ(run_without_memory(L, "return p.buffer"), LUA_ERRMEM);
    EXPECT_EQ(refs("/resource/snd/a.wav"), 1) << "only the player's own reference is left";
    run("p = nil");
}

// A game through the headless runner, on the null backend: music loops over
// frames, players go while they play, and every object is gone at the end.
TEST(AudioGame, PlaysAndReleasesOverFrames) {
    vtest::temp_dir dir;
    std::filesystem::create_directories(dir.path() + "/init");
    vtest::tone_spec spec;
    // blip.wav is a short mono WAV, and music.ogg a one-second stereo OGG.
    spec.seconds = 0.02;
    ASSERT_TRUE(vtest::write_tone(dir.path() + "/init/blip.wav", spec));
    spec.channels = 2;
    spec.format = 0x200000 | 0x0060;  // OGG/Vorbis
    spec.seconds = 1;
    ASSERT_TRUE(vtest::write_tone(dir.path() + "/init/music.ogg", spec));
    // Every tick plays a new player for blip once. Even frames release it while it plays, and odd
    // frames leave it to collectgarbage. The music is paused on frame 3 and resumed on frame 4.
    // on_close exits with 1 if any check failed.
    vtest::write_file(dir.path() + "/init/init.ios", R"lua(
local passed, failed = 0, 0
local function check(name, got, expected)
  if got == expected then passed = passed + 1
  else failed = failed + 1 io.write("FAIL " .. name .. ": got " .. tostring(got) .. ", expected " .. tostring(expected) .. "\n") end
end
local music = audio.music_play("/resource/init/music.ogg", -1, true)
check("music key", music, 1)
local blip = audio.buffer_create("init", "blip.wav")
check("blip", tostring(blip), "zor.audio.buffer:{ file:/resource/init/blip.wav}")
check("ogg buffer", audio.buffer_create("init", "music.ogg").filepath, "/resource/init/music.ogg")
local frames = 0
engine.on_tick = function()
  frames = frames + 1
  local p = audio.player_create(blip)
  check("play " .. frames, p:play(false), true)
  if frames % 2 == 0 then audio.player_release(p) end
  if frames == 3 then audio.music_pause(music) end
  if frames == 4 then audio.music_resume(music) end
  collectgarbage("collect")
end
engine.on_close = function()
  check("frames", frames, 6)
  audio.music_stop(music)
  check("music error", audio.music_play("/resource/init/blip.wav", 0, false), -1)
  io.write(passed .. " passed, " .. failed .. " failed\n")
  engine.exitapp(failed == 0 and 0 or 1)
end
)lua");
    // The resource root is the temporary folder, and the run lasts six 20 ms frames; exit code 0
    // means every script check passed.
    zor_run_options options;
    options.resource = dir.path();
    options.frames = 6;
    options.frame_ms = 20;
    EXPECT_EQ(zor_run_game(options), 0);
    // Once the runner returns, every engine player and buffer has been released.
    EXPECT_EQ(zor_audio_player_live_count(), 0);
    EXPECT_EQ(zor_audio_buffer_live_count(), 0);
}

}  // namespace
