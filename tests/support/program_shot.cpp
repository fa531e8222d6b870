/*
 * Builds the command line for a headless run of the program that writes a screenshot, runs it
 * under watched_run, and reads the picture it leaves into a shot. On failure the returned
 * assertion carries the command and the run's combined output.
 */
#include "program_shot.h"

#include <cstddef>

#include "watched_run.h"
#include "host/vh_png.h"

namespace vtest {

::testing::AssertionResult run_shot(const std::string& game, const std::string& shot_path, const shot_options& o,
                                    shot& got) {
    watched_options w;
    w.args = {"--headless", "--resource", game, "--frames", std::to_string(o.frames)};
    // A negative frame_ms leaves the option out, so the program keeps its own frame time.
    if (o.frame_ms >= 0) w.args.insert(w.args.end(), {"--frame-ms", std::to_string(o.frame_ms)});
    w.args.insert(w.args.end(), {"--screenshot", shot_path});
    w.args.insert(w.args.end(), o.extra.begin(), o.extra.end());
    w.env = o.env;
    std::string command;
    // This command text is only used in failure messages: environment entries first, then each
    // argument in single quotes.
    for (const std::string& e : o.env) command += e + " ";
    command += "vantrel";
    for (const std::string& a : w.args) command += " '" + a + "'";

    const size_t slash = shot_path.rfind('/');
    // The run's working folder is the screenshot's folder, or "." when the path has no slash;
    // "out/a.png" runs in "out".
    const watched_result r = watched_run(slash == std::string::npos ? "." : shot_path.substr(0, slash), w);
    got = shot();
    got.out = r.out + r.err;
    if (r.status != 0)
        return ::testing::AssertionFailure() << command << " exited with " << r.status
                                             << (r.deadline_hit ? " (killed at its deadline)" : "") << ":\n"
                                             << got.out;
    if (!vh_png_read(shot_path, got.w, got.h, got.px))
        return ::testing::AssertionFailure() << command << " left no picture at " << shot_path << ":\n" << got.out;
    return ::testing::AssertionSuccess();
}

}  // namespace vtest
