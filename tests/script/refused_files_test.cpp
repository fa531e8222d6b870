// The warning line of a call refused for a file names the file at fault:
// the game refused_files runs through the program and its standard error is
// read back.
#include <gtest/gtest.h>

#include <string>

#include "testkit.h"
#include "watched_run.h"

namespace {

TEST(RefusedFiles, TheWarningNamesTheFileAtFault) {
    vtest::temp_dir run;
    vtest::watched_options o;
    o.args = {"--headless", "--resource", vtest::source_dir() + "/tests/script/games/refused_files",
              "--data", run.file("data"), "--frames", "2", "--frame-ms", "20"};
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("5 passed, 0 failed"), std::string::npos) << r.out;
    const char* const lines[] = {
        "drawable.create_particle: cannot decode \"/resource/fx/broken.kvo\" (/resource/init/init.ios:8)",
        "drawable.create_particle: cannot decode \"/resource/fx/broken.png\" (/resource/init/init.ios:9)",
        "drawable.create_particle: cannot read \"/resource/fx/none.kvo\" (/resource/init/init.ios:10)",
        "drawable.create_particle: cannot read \"/resource/fx/none.png\" (/resource/init/init.ios:11)",
    };
    for (const char* line : lines)
        EXPECT_NE(r.err.find(std::string("vantrel: warning: ") + line + "\n"), std::string::npos)
            << line << "\nin:\n" << r.err;
}

}  // namespace
