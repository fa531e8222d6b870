// Compiled chunks shipped in a game folder whose constants or names Lua's
// own checks let through damaged (tests/script/chunk_fixtures.py), and one
// whose nested function counts are huge (huge_counts.luac, 1,436 bytes, found
// shipped damaged): the game tests/script/shipped_chunks_game runs through
// the program, each damaged chunk is refused with its error on standard
// error, and the game goes on to its end. Chunks of megabytes, made here,
// take memory in proportion to their size, loaded or refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit.h"
#include "watched_run.h"

namespace {

TEST(ShippedChunks, DamagedConstantsAndNamesAreRefusedWithTheirError) {
    vtest::temp_dir run;
    vtest::watched_options o;
    o.args = {"--headless", "--resource", vtest::source_dir() + "/tests/script/shipped_chunks_game",
              "--data", run.file("data"), "--frames", "1"};
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("9 passed, 0 failed"), std::string::npos) << r.out << r.err;
    // A count the rest of the chunk cannot hold is refused before anything
    // is allocated for it: the whole run stays near the program's own size
    // (about 120 MB, 300 MB with the sanitizers), where the huge counts took
    // 520 MB more (560 MB with the sanitizers) before Lua ran out of memory.
    EXPECT_LT(r.max_rss_kb, 512L << 10) << "peak resident size";
    // {chunk, its error}
    const char* const errors[][2] = {
        {"empty_constant", "bad constant in precompiled chunk"},
        {"empty_local_name", "bad local name in precompiled chunk"},
        {"empty_upvalue_name", "bad upvalue name in precompiled chunk"},
        {"short_upvalue_names", "bad upvalue names in precompiled chunk"},
        {"huge_counts", "unexpected end in precompiled chunk"},
    };
    for (const auto& e : errors) {
        const std::string chunk = std::string("/resource/chunks/") + e[0] + ".luac";
        EXPECT_NE(r.err.find("vantrel: script error (status 3) in " + chunk + ": [qbind]lua script [" + chunk +
                             "] script syntax error\r\n" + chunk + ": " + e[1] + "\n"),
                  std::string::npos)
            << e[0] << "\nin:\n" << r.err;
    }
}

// A chunk of 199 functions each nested in the one before, each announcing as
// many inner functions as the bytes left could hold at the least size of a
// function (44 bytes: its source's size, two line numbers, four bytes and
// six counts), zeros to `size` bytes: every count alone fits what is left.
std::string nested_chunk(size_t size) {
    std::string c("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12);
    const auto put = [&c](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) c += char(v >> 8 * i);
    };
    for (int level = 0; level < 199; ++level) {
        put(0, 8);                                // no source of its own
        put(0, 4), put(0, 4), put(0x02020000, 4);  // lines; upvalues, parameters, vararg, stack
        put(1, 4), put(0x0080001e, 4);             // code: RETURN 0 1
        put(0, 4);                                // no constants
        put((size - c.size() - 4) / 44, 4);       // inner functions
    }
    c.resize(size);
    return c;
}

// The source of a valid chunk of about 4 MB: 100 functions of 10 inner ones
// each, every inner one making a table of 160 strings; it sets `made` to
// the count of strings.
std::string large_source() {
    std::string s = "local t = {}\n";
    for (int g = 0; g < 100; ++g) {
        s += "t[" + std::to_string(g + 1) + "] = function() return {\n";
        for (int f = 0; f < 10; ++f) {
            s += "function() return {";
            for (int k = 0; k < 160; ++k) s += "\"s" + std::to_string((g * 10 + f) * 160 + k) + "\",";
            s += "} end,\n";
        }
        s += "} end\n";
    }
    return s + "made = 0\nfor _, g in ipairs(t) do for _, f in ipairs(g()) do made = made + #f() end end\n";
}

TEST(ShippedChunks, LargeChunksTakeMemoryInProportionToTheirSize) {
    vtest::temp_dir run;
    const std::string luac = vtest::binary_dir() + "/vantrel_luac";
    vtest::write_file(run.file("small.lua"), "made = 1\n");
    vtest::write_file(run.file("large.lua"), large_source());
    for (const char* name : {"small", "large"}) {
        const std::string cmd = luac + " -o " + run.file(name) + ".luac " + run.file(name) + ".lua";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    vtest::write_file(run.file("nested_2mb.luac"), nested_chunk(2000000));
    vtest::write_file(run.file("nested_20mb.luac"), nested_chunk(20000000));
    // {chunk, what the game prints, its error}: the small chunk's run is the
    // measure of the program's own size.
    const char* const rows[][3] = {
        {"small", "loaded true 1", ""},
        {"large", "loaded true 160000", ""},
        {"nested_2mb", "loaded false nil", "c.luac: unexpected end in precompiled chunk\n"},
        {"nested_20mb", "loaded false nil", "c.luac: unexpected end in precompiled chunk\n"},
    };
    long own_kb = 0;
    for (const auto& row : rows) {
        const std::string game = run.file(std::string("game_") + row[0]);
        std::filesystem::create_directories(game + "/init");
        std::filesystem::create_directories(game + "/chunks");
        std::filesystem::copy_file(vtest::source_dir() + "/tests/script/shipped_chunks_game/app.properties",
                                   game + "/app.properties");
        std::filesystem::copy_file(run.file(row[0]) + ".luac", game + "/chunks/c.luac");
        vtest::write_file(game + "/init/init.ios",
                          "io.write('loaded ', tostring(qbind.load_file('/resource/chunks/c.luac')), ' ',\n"
                          "         tostring(made), '\\n')\n"
                          "engine.on_start = function() engine.exitapp(0) end\n");
        vtest::watched_options o;
        o.args = {"--headless", "--resource", game, "--data", game + "/data", "--frames", "1"};
        o.rss_ceiling_kb = 4L << 20;
        const vtest::watched_result r = vtest::watched_run(run.path(), o);
        EXPECT_EQ(r.status, 0) << row[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(row[1]), std::string::npos) << row[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(row[2]), std::string::npos) << row[0] << "\n" << r.err;
        if (own_kb == 0) own_kb = r.max_rss_kb;
        // Loaded or refused, a chunk takes a few times its size (the large
        // one about 7 with the sanitizers, a nested one about 1): the nested
        // ones took 40 times their size, each function's array of inner ones
        // allocated before the next function was read.
        const long size_kb = long(std::filesystem::file_size(game + "/chunks/c.luac") / 1024);
        EXPECT_LT(r.max_rss_kb - own_kb, 8 * size_kb + (16L << 10))
            << row[0] << ": " << r.max_rss_kb << " kB peak, " << own_kb << " kB for a small chunk, " << r.seconds
            << " s";
    }
}

}  // namespace
