// Compiled chunks shipped in a game folder whose constants or names Lua's
// own checks let through damaged (tests/script/chunk_fixtures.py), and one
// whose nested function counts are huge (huge_counts.luac, 1,436 bytes, found
// shipped damaged): the game tests/script/shipped_chunks_game runs through
// the program, each damaged chunk is refused with its error on standard
// error, and the game goes on to its end.
#include <gtest/gtest.h>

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

}  // namespace
