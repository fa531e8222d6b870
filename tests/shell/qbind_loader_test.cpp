// Script containers written here (header, per-file key, gzip from zlib),
// damaged and lying containers, the error hook's texts, the `qbind`
// library and the protected call; and, through the program, how a file
// qbind.load_file runs that raises or does not compile is reported.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_files.h"
#include "lauxlib.h"
#include "script_kit.h"
#include "testkit.h"
#include "watched_run.h"
#include "script/qbind_bufx.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"
#include "engine/core/zor_file.h"

namespace {

// Compresses the text in a single deflate call. A windowBits of 31 (15 plus 16) selects zlib's
// gzip wrapper, and the output buffer is deflateBound plus 32 bytes, so Z_FINISH can end the
// stream in one pass.
std::string gzip(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes v little-endian at the given offset, low byte first: 300 becomes the bytes 0x2C, 0x01, 0,
// 0.
void put32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// A container of the script as the engine's packer would write it.
struct container {
    int major = 5, minor = 2;
    bool scramble = false, compress = false;
    std::string key = "k3y\x01\x80\xff\x10z";
    int output_delta = 0;  // added to the true output size (a lying header)
    // Added to the true stored payload length, to make the header lie about it.
    int stored_delta = 0;

    std::string make(const std::string& script) const {
        // Compression comes first and scrambling second, so a reader has to unscramble before it
        // can inflate.
        std::string payload = compress ? gzip(script) : script;
        if (scramble) {
            // Each byte is XORed with key byte i mod 8, so the 8-byte key repeats over the
            // payload.
            for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= key[i % 8];
        }
        std::string out(40, '\0');
        std::memcpy(&out[0], "ZOR\0", 4);
        out[4] = static_cast<char>(major);
        out[5] = static_cast<char>(minor);
        out[6] = scramble ? 1 : 0;
        out[7] = compress ? 1 : 0;
        // The output size is always the plain script's length, whether or not the payload is
        // compressed.
        put32(out, 8, static_cast<int32_t>(script.size()) + output_delta);
        std::memcpy(&out[28], key.data(), 8);
        put32(out, 36, static_cast<int32_t>(payload.size()) + stored_delta);
        return out + payload;
    }
};

struct report {
    std::string chunk;
    int status;
    std::string message;
};
// The error hook is a plain function pointer with no context, so reports are collected in a global
// that SetUp clears.
std::vector<report> g_reports;

// A message with no data is turned into an empty string, because std::string cannot be built from
// a null pointer.
void record(lua_State*, const zorcstringref& chunk, int status, const zorcstring& message) {
    g_reports.push_back({std::string(chunk.get_data(), chunk.get_length()), status,
                         std::string(message.get_data() ? message.get_data() : "", message.get_length())});
}

class LoaderTest : public ::testing::Test {
protected:
    // The hook is installed before the loader opens, and the folder files are set as the file
    // backend, so qbind.load_file reads from the test's folders.
    void SetUp() override {
        g_reports.clear();
        qbind_set_error_hook(record);
        qbind_open_loader(s.get());
        zor_file_init(&files);
    }
    void TearDown() override {
        qbind_set_error_hook(nullptr);
        zor_file_init(nullptr);
    }
    // Runs the bytes; answers whether it ran and checks the stack.
    bool run_bytes(const std::string& bytes, const char* name) {
        // On success the stack must end as it began. On failure exactly one value, the error, is
        // left on it; this pops it, so every case starts from the same height.
        lua_State* L = s.get();
        int top = lua_gettop(L);
        zor_buffer b(bytes.data(), static_cast<int32_t>(bytes.size()));
        bool ok = qbind_run_buffer(L, name, b, QBIND_CHUNK_SHIPPED);
        EXPECT_EQ(lua_gettop(L), ok ? top : top + 1) << name;
        if (!ok) lua_pop(L, 1);
        return ok;
    }
    vtest::script_state s;
    vtest::folder_files files;
};

TEST_F(LoaderTest, EveryVersionAndEncodingRuns) {
    const std::string script = "ran = (ran or 0) + 1 -- " + std::string(300, 'x');
    int expected = 0;
    // Three versions times four flag combinations gives 12 containers. The plain run below brings
    // ran to 13.
    for (auto version : {std::make_pair(1, 1), std::make_pair(5, 1), std::make_pair(5, 2)}) {
        for (int mode = 0; mode < 4; ++mode) {
            container c;
            c.major = version.first;
            c.minor = version.second;
            c.scramble = mode & 1;
            c.compress = mode & 2;
            EXPECT_TRUE(run_bytes(c.make(script), "/resource/init/init.ios")) << version.first << version.second << mode;
            ++expected;
        }
    }
    // Bytes that are not a container run as Lua source, unchanged.
    EXPECT_TRUE(run_bytes(script, "plain"));
    EXPECT_EQ(s.number("ran"), expected + 1);
    EXPECT_TRUE(g_reports.empty());
    container empty;
    // A container with an empty payload is accepted and runs as an empty chunk.
    EXPECT_TRUE(run_bytes(empty.make(""), "empty"));
}

TEST_F(LoaderTest, OtherVersionsGoToLuaAsTheyAre) {
    for (auto version : {std::make_pair(5, 3), std::make_pair(1, 2)}) {
        container c;
        c.major = version.first;
        c.minor = version.second;
        // Versions 5.3 and 1.2 are not unpacked, so the header bytes reach Lua as source, and Lua
        // rejects them as a syntax error.
        EXPECT_FALSE(run_bytes(c.make("x = 1"), "odd"));
    }
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].status, LUA_ERRSYNTAX);
    // rfind with position 0 tests for a prefix, so the text that follows the prefix is not
    // checked.
    EXPECT_EQ(g_reports[0].message.rfind("[qbind]lua script [odd] script syntax error\r\n", 0), 0u) << g_reports[0].message;
}

TEST_F(LoaderTest, DamagedContainersFailAndAreReported) {
    const std::string script = "damaged_ran = true";
    container plain, packed;
    packed.compress = packed.scramble = true;
    std::string whole = packed.make(script);
    container lying_out = packed;
    lying_out.output_delta = 1;
    container lying_short = packed;
    lying_short.output_delta = -1;
    container huge = packed;
    // This pushes the declared output size far past any size the loader will inflate.
    huge.output_delta = 0x7fff0000;
    container stored_long = plain;
    stored_long.stored_delta = 1;
    container plain_out = plain;
    // The payload is not compressed here, yet the header claims 5 more output bytes than were
    // stored.
    plain_out.output_delta = 5;
    container negative = plain;
    negative.stored_delta = -1000;
    std::string flipped = whole;
    // The header is 40 bytes, so byte 50 is the eleventh byte of the scrambled gzip data.
    flipped[50] ^= 0x55;
    const std::pair<const char*, std::string> cases[] = {
        {"truncated header", whole.substr(0, 30)},
        {"truncated payload", whole.substr(0, whole.size() - 3)},
        {"size above the inflated size", lying_out.make(script)},
        {"size below the inflated size", lying_short.make(script)},
        {"size past the cap", huge.make(script)},
        {"stored length past the end", stored_long.make(script)},
        {"output past the stored bytes", plain_out.make(script)},
        {"negative stored length", negative.make(script)},
        {"damaged deflate data", flipped},
    };
    for (const auto& c : cases) {
        g_reports.clear();
        EXPECT_FALSE(run_bytes(c.second, c.first)) << c.first;
        // Each damaged case gives exactly one report, named after the chunk and worded the same as
        // every other container failure.
        ASSERT_EQ(g_reports.size(), 1u) << c.first;
        EXPECT_EQ(g_reports[0].chunk, c.first);
        EXPECT_EQ(g_reports[0].status, LUA_ERRSYNTAX);
        EXPECT_EQ(g_reports[0].message,
                  std::string("[qbind]lua script [") + c.first + "] script syntax error\r\n" + c.first +
                      ": damaged script container");
    }
    // None of the damaged containers ran, since damaged_ran was never set.
    EXPECT_EQ(s.eval("damaged_ran"), "nil");
    // Thirty bytes are fewer than the 40-byte header, so decoding them directly gives an empty
    // result.
    EXPECT_TRUE(qbind_decode_container(reinterpret_cast<const uint8_t*>(whole.data()), 30).is_empty());
}

TEST_F(LoaderTest, SyntaxAndRuntimeErrors) {
    EXPECT_FALSE(run_bytes("x = = 1", "bad.lua"));
    ASSERT_EQ(g_reports.size(), 1u);
    // Chunks are named as files: messages read "name:line:".
    EXPECT_EQ(g_reports[0].message, "[qbind]lua script [bad.lua] script syntax error\r\n"
                                    "bad.lua:1: unexpected symbol near '='");
    // A run-time error is not reported through the hook; its message stays,
    // with the position and the traceback.
    lua_State* L = s.get();
    const std::string code = "local function f()\n  error('boom')\nend\nf()\n";
    EXPECT_FALSE(qbind_run_buffer(L, "/resource/rt.lua", zor_buffer(code.data(), int32_t(code.size())),
                                  QBIND_CHUNK_SHIPPED));
    // Still one report, from the syntax error above: the run-time error did not add one.
    EXPECT_EQ(g_reports.size(), 1u);
    ASSERT_TRUE(lua_isstring(L, -1));
    EXPECT_EQ(std::string(lua_tostring(L, -1)),
              "/resource/rt.lua:2: boom\n"
              "stack traceback:\n"
              "\t[C]: in function 'error'\n"
              "\t/resource/rt.lua:2: in function 'f'\n"
              "\t/resource/rt.lua:4: in main chunk");
    lua_pop(L, 1);
    // Status 2 is LUA_ERRRUN and 9 matches no Lua status. Status 0 is not an error and gives empty
    // text.
    lua_pushstring(L, "why");
    EXPECT_EQ(std::string(qbind_error_text(L, "c", 2).c_str()), "[qbind]lua script [c] running error!\r\nwhy");
    EXPECT_EQ(std::string(qbind_error_text(L, "c", 9).c_str()), "[qbind]lua script [c] unknown error\r\nwhy");
    EXPECT_EQ(qbind_error_text(L, "c", 0).get_length(), 0);
    lua_pop(L, 1);
    zor_buffer none;
    // An empty buffer and a null state both fail without running anything.
    EXPECT_FALSE(qbind_run_buffer(L, "x", none, QBIND_CHUNK_SHIPPED));
    EXPECT_FALSE(qbind_run_buffer(nullptr, "x", zor_buffer("a", 1), QBIND_CHUNK_SHIPPED));
}

TEST_F(LoaderTest, LoadData) {
    // Writes the script text into buffer b, which the cases then run.
    ASSERT_EQ(s.run("b = bufx.new()\n b:write_cstr('hits = (hits or 0) + 1', 0, -1, false)"), "");
    // The name may be a string or a number, but not a table. With offset, length and name, the
    // length must not be nil and -1 runs to the end. Three or five arguments, an empty buffer or a
    // plain string are refused, and no arguments gives back nothing at all.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"qbind.load_data(b)", "true"},
        {"qbind.load_data(b, 'named')", "true"},
        {"qbind.load_data(b, 12)", "true"},
        {"qbind.load_data(b, {})", "false"},
        {"qbind.load_data(b, 0, nil, 'n')", "false"},
        {"qbind.load_data(b, 0, -1, 'n')", "true"},
        {"qbind.load_data(b, -5, 100, nil)", "true"},
        {"qbind.load_data(b, 1000, -1, 'n')", "false"},
        {"qbind.load_data(b, 'x', -1, 'n')", "false"},
        {"qbind.load_data(b, 0, -1, {})", "false"},
        {"qbind.load_data(b, 0, -1)", "false"},
        {"qbind.load_data(b, 0, -1, 'n', 5)", "false"},
        {"qbind.load_data(bufx.new())", "false"},
        {"qbind.load_data('hits = 100')", "false"},
        {"select('#', qbind.load_data())", "0"},
        {"qbind.load_data(b, 0, 4, 'cut')", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.eval(c.call), c.result) << c.call;
    // Five of the calls answer true (the first three, and those with lengths -1 and 100), and each
    // adds one to hits.
    EXPECT_EQ(s.eval("hits"), "5");
    // Every failed load_data call left the stack empty, as the successful ones did.
    EXPECT_EQ(lua_gettop(s.get()), 0);
    // The cut chunk was a syntax error reported under its name.
    ASSERT_FALSE(g_reports.empty());
    // Offset 0 and length 4 run only "hits", which fails as a syntax error.
    EXPECT_EQ(g_reports.back().chunk, "cut");
    // A buffer given without a name runs as "none".
    EXPECT_EQ(s.eval("(function() local bad = bufx.new(); bad:write_cstr('x = = 1'); return qbind.load_data(bad) end)()"),
              "false");
    EXPECT_EQ(g_reports.back().chunk, "none");
    EXPECT_EQ(lua_gettop(s.get()), 0);
}

TEST_F(LoaderTest, LoadFileAndPack) {
    container c;
    c.compress = c.scramble = true;
    std::filesystem::create_directories(files.real("/document/game"));
    std::filesystem::create_directories(files.real("/resource/game"));
    // The pack under /document holds a scrambled, compressed container, so load_pack also unpacks
    // containers.
    vtest::write_file(files.real("/document/game/main.ios"), c.make("from_pack = true"));
    vtest::write_file(files.real("/resource/start.ios"), "from_file = true");
    vtest::write_file(files.real("/resource/empty.ios"), "");
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"qbind.load_file('/resource/start.ios')", "true"},
        {"qbind.load_file('/resource/missing.ios')", "false"},
        {"qbind.load_file('/resource/empty.ios')", "false"},
        {"qbind.load_pack('game', 'main.ios')", "true"},
        {"qbind.load_pack('game', '')", "false"},
        {"qbind.load_pack(wstr.utf8('game'), wstr.utf8('none.ios'))", "false"},
        // A name cut at an inner NUL would run start.ios: the whole name is refused.
        {"qbind.load_file('/resource/start.ios\\0.png')", "false"},
        {"qbind.load_pack('game\\0x', 'main.ios')", "false"},
        {"qbind.load_pack('game', 'main.ios\\0.png')", "false"},
    };
    for (const auto& cs : cases) EXPECT_EQ(s.eval(cs.call), cs.result) << cs.call;
    EXPECT_EQ(s.eval("from_file"), "true");
    EXPECT_EQ(s.eval("from_pack"), "true");
    EXPECT_EQ(s.run("from_file = nil from_pack = nil"), "");
    // A name that ends in a NUL is refused as well, so from_file stays nil and the "or" gives nil.
    EXPECT_EQ(s.eval("qbind.load_file('/resource/start.ios\\0') or from_file"), "nil");
    vtest::write_file(files.real("/resource/bad.ios"), "x = = 2");
    // load_pack answers true, so the "and" goes on to run bad.ios.
    EXPECT_EQ(s.eval("qbind.load_pack('game', 'main.ios') and qbind.load_file('/resource/bad.ios')"), "false");
    // Only bad.ios was reported. The missing, empty and NUL-named files above failed without
    // reaching the hook.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].chunk, "/resource/bad.ios");
    vtest::write_file(files.real("/resource/game/bad.ios"), "x = = 2");
    EXPECT_EQ(s.eval("qbind.load_pack('game', 'bad.ios')"), "false");
    EXPECT_EQ(g_reports.back().chunk, "pack://game/bad.ios");
}

// A file qbind.load_file runs that raises, or does not compile, answers
// false and is reported on standard error as the start script's error is
// (the file and line, and for a raise the traceback down to the caller),
// at the start or in a callback; it is a script error, so the headless run
// ends with 1. One that raises does not hide the caller's own error after it.
TEST(LoadFileThroughTheProgram, AFailingFileIsReportedAsTheStartScriptIs) {
    const char* const raises = "local function fail(what)\n  error('no ' .. what)\nend\nfail('level')\n";
    const char* const broken = "local a = 1\nx = = 2\n";
    const char* const raised_at = "vantrel: script error in /resource/more.ios: /resource/more.ios:2: no level\n"
                                  "stack traceback:\n";
    const char* const broken_at =
        "vantrel: script error (status 3) in /resource/more.ios: [qbind]lua script [/resource/more.ios] script "
        "syntax error\r\n/resource/more.ios:2: unexpected symbol near '='\n";
    // Loads once on the first tick, then clears the callback so it does not run again on later
    // frames.
    const char* const in_tick = "engine.on_tick = function()\n  load()\n  engine.on_tick = nil\nend\n";
    const char* const load = "local function load() io.write('load_file ', tostring(qbind.load_file("
                             "'/resource/more.ios')), '\\n') end\n";
    const struct {
        const char* name;
        const char* more;   // /resource/more.ios
        const char* start;  // the start script after `load`'s definition (line 2 on)
        std::vector<std::string> shown;
    } cases[] = {
        {"raises at the start", raises, "load()\n",
         {raised_at, "\t/resource/more.ios:2: in function 'fail'\n\t/resource/more.ios:4: in main chunk\n",
          "\t/resource/init/init.ios:2: in main chunk\n"}},
        {"raises in a callback", raises, in_tick,
         {raised_at, "\t/resource/more.ios:4: in main chunk\n", "\t/resource/init/init.ios:3: in function"}},
        {"does not compile, at the start", broken, "load()\n", {broken_at}},
        {"does not compile, in a callback", broken, in_tick, {broken_at}},
        {"raises, then the start script raises", raises, "load()\nerror('start failed')\n",
         {raised_at, "vantrel: script error in /resource/init/init.ios: /resource/init/init.ios:3: start failed\n"}},
    };
    for (const auto& c : cases) {
        vtest::temp_dir run;
        std::filesystem::create_directories(run.file("game/init"));
        vtest::write_file(run.file("game/more.ios"), c.more);
        vtest::write_file(run.file("game/init/init.ios"), std::string(load) + c.start);
        vtest::watched_options o;
        // The game runs headless for three frames of 20 ms, which is long enough for one tick to
        // call load.
        o.args = {"--headless", run.file("game"), "--data", run.file("data"), "--frames", "3", "--frame-ms", "20"};
        const vtest::watched_result r = vtest::watched_run(run.path(), o);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("load_file false\n"), std::string::npos) << c.name << "\n" << r.out << r.err;
        for (const std::string& piece : c.shown)
            EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ": no\n" << piece << "\nin:\n" << r.err;
    }
}

// Used as a message handler: it pushes the error at the top with "handled: " in front, and that
// becomes the error value.
int add_marker(lua_State* L) {
    lua_pushfstring(L, "handled: %s", lua_tostring(L, -1));
    return 1;
}

TEST_F(LoaderTest, ProtectedCallWithAndWithoutHandler) {
    lua_State* L = s.get();
    ASSERT_EQ(s.run("function add(a, b) return a + b end\n function fail(m) error(m, 0) end"), "");
    for (lua_CFunction handler : {static_cast<lua_CFunction>(nullptr), add_marker}) {
        // This value stays below the call, to show that qbind_call leaves the caller's slots
        // alone.
        lua_pushinteger(L, 99);  // something of the caller's below
        lua_getglobal(L, "add");
        lua_pushinteger(L, 2);
        lua_pushinteger(L, 3);
        EXPECT_EQ(qbind_call(L, 2, 1, handler), 0);
        // Only [99, 5] are left, so no handler stays on the stack after the call, whether one was
        // given or not.
        ASSERT_EQ(lua_gettop(L), 2);
        EXPECT_EQ(lua_tointeger(L, 2), 5);
        EXPECT_EQ(lua_tointeger(L, 1), 99);
        lua_settop(L, 1);
        lua_getglobal(L, "fail");
        lua_pushstring(L, "bad");
        // error(m, 0) adds no position, so the message is exactly "bad" unless the handler changed
        // it.
        EXPECT_EQ(qbind_call(L, 1, 0, handler), LUA_ERRRUN);
        ASSERT_EQ(lua_gettop(L), 2);
        EXPECT_STREQ(lua_tostring(L, 2), handler ? "handled: bad" : "bad");
        lua_settop(L, 0);
    }
}

// Compiled Lua is not verified by the core, so it is only taken from the
// shipped game files: a chunk planted in a writable folder (packs there win
// over "/resource/") must not run, plain or wrapped in a container.
TEST_F(LoaderTest, CompiledChunksRunOnlyFromResource) {
    ASSERT_EQ(s.run("compiled = string.dump(function() compiled_ran = (compiled_ran or 0) + 1 end)"), "");
    lua_State* L = s.get();
    lua_getglobal(L, "compiled");
    size_t n = 0;
    const char* bytes = lua_tolstring(L, -1, &n);
    const std::string chunk(bytes, n);
    lua_pop(L, 1);
    // A string.dump chunk starts with the ESC byte of Lua's binary signature, which is how it
    // differs from source.
    ASSERT_EQ(chunk[0], '\x1b');
    container wrapped;
    wrapped.compress = true;
    std::filesystem::create_directories(files.real("/document/game"));
    std::filesystem::create_directories(files.real("/resource/game"));
    std::filesystem::create_directories(files.real("/resource/shipped"));
    vtest::write_file(files.real("/resource/c.ios"), chunk);
    vtest::write_file(files.real("/document/c.ios"), chunk);
    vtest::write_file(files.real("/document/w.ios"), wrapped.make(chunk));
    // The same compiled chunk sits under both /document/game and /resource/game, and the /document
    // pack wins, so load_pack('game') is refused.
    vtest::write_file(files.real("/document/game/main.ios"), chunk);
    vtest::write_file(files.real("/resource/game/main.ios"), chunk);
    vtest::write_file(files.real("/resource/shipped/main.ios"), wrapped.make(chunk));
    vtest::write_file(files.real("/document/plain.ios"), "plain_ran = true");
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"qbind.load_file('/resource/c.ios')", "true"},
        {"qbind.load_file('/document/c.ios')", "false"},
        {"qbind.load_file('/document/w.ios')", "false"},
        {"qbind.load_pack('game', 'main.ios')", "false"},
        {"qbind.load_pack('shipped', 'main.ios')", "true"},
        {"qbind.load_file('/document/plain.ios')", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.eval(c.call), c.result) << c.call;
    // Only /resource/c.ios and the shipped, wrapped pack ran the function, so it counts 2.
    EXPECT_EQ(s.eval("compiled_ran"), "2");
    EXPECT_EQ(s.eval("plain_ran"), "true");
    int refused = 0;
    for (const auto& r : g_reports)
        if (r.message.find("compiled chunks are only loaded from /resource/") != std::string::npos) ++refused;
    // Three refusals were reported: the plain and wrapped chunks in /document and the /document
    // pack.
    EXPECT_EQ(refused, 3);
}

// A compiled chunk of a few bytes that announces 2^28 constants (4 GiB) is
// refused as the count is read, with nothing allocated for them; a script
// that asks for more than the bounded heap allows gets Lua's memory error,
// and the state goes on working.
TEST_F(LoaderTest, HeapLimitBoundsHostileChunksAndScripts) {
    std::string chunk("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12);
    chunk += std::string(8, '\0');           // no source name
    chunk += std::string(8, '\0');           // line defined, last line defined
    chunk += std::string("\x00\x00\x02\x02", 4);  // upvalues, parameters, vararg, stack size
    chunk += std::string(4, '\0');           // no instructions
    chunk += std::string("\x00\x00\x00\x10", 4);  // 2^28 constants
    lua_State* L = s.get();
    // The chunk fails as it is read and is reported as a syntax error.
    EXPECT_FALSE(run_bytes(chunk, "hostile"));
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back().status, LUA_ERRSYNTAX);
    EXPECT_NE(g_reports.back().message.find("hostile: unexpected end in precompiled chunk"), std::string::npos)
        << g_reports.back().message;
    // Heap use stays under 64 MiB, so nothing near the announced size was allocated.
    EXPECT_LT(qbind_heap_used(L), size_t(64) << 20);

    // The limit is 8 << 20, that is 8 MiB.
    ASSERT_TRUE(qbind_set_heap_limit(L, size_t(8) << 20));
    // A million strings of about 70 bytes each come to roughly 70 MB, far above the limit, so the
    // run fails.
    EXPECT_NE(s.run("local t = {} for i = 1, 1e6 do t[i] = string.rep('x', 64) .. i end"), "");
    // A full collection frees the half-built table before the state is used again.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.run("after = 1 + 1"), "");
    EXPECT_EQ(s.eval("after"), "2");
    EXPECT_LE(qbind_heap_used(L), size_t(8) << 20);
    // Setting a limit on a null state is refused.
    EXPECT_FALSE(qbind_set_heap_limit(nullptr, 1));
}

}  // namespace
