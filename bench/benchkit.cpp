/*
 * Each GL entry is swapped for a stub that returns a zero result, and then the two entries whose
 * output callers read get real answers. game_in_process::start makes a temporary data folder,
 * loads the game, builds the run platform and launches the engine, each step stopping with a
 * reason in *error. The destructor undoes whatever was set up, in reverse order. Both clocks read
 * *clock_us when called, so the caller's variable must outlive the game.
 */
#include "benchkit.h"

#include "engine/app/zor_engine.h"
#include "engine/graphics/zor_gl.h"
#include "shell/zor_game_ios.h"
#include "shell/zor_launch.h"

#include <filesystem>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The return and parameter types come from the entry's own pointer type, so one template fits
// every GL signature; the capture-less lambda converts to that pointer and returns R(), which is
// zero or null, or nothing for void.
template <typename R, typename... A>
R (*stub_of(R (*)(A...)))(A...) {
    return [](A...) -> R { return R(); };
}
void GL_APIENTRY gen_textures(GLsizei n, GLuint* names) {
    // Names start at 1 and never repeat in the process, so code that treats 0 as no texture sees
    // each texture as made.
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
}
// Only GL_MAX_TEXTURE_SIZE gets an answer; any other query writes 0.
void GL_APIENTRY get_integer(GLenum pname, GLint* data) { *data = pname == GL_MAX_TEXTURE_SIZE ? 4096 : 0; }

}  // namespace

namespace vbench {

bool game_in_process::start(const char* game_dir, int64_t* clock_us, std::string* error) {
    // mkdtemp rewrites the XXXXXX in place, so this must be a writable array.
    char dir[] = "/tmp/vantrel-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        *error = "no temporary folder";
        return false;
    }
    mdata_dir = dir;
    // A launch of its own: the settings table once, then the game.
    const zor_settings settings = zor_settings::from_environment();
    if (!zor_game::load(game_dir, mdata_dir, &mgame, error, settings)) return false;
    zor_run_options options;
    options.resource = game_dir;
    // The platform's clock is in milliseconds (clock_us / 1000), while the engine's clock below is
    // in microseconds.
    mplatform = zor_make_run_platform(options, mgame, settings, [clock_us] { return *clock_us / 1000; }, error);
    if (!mplatform || !mplatform->has_gl()) {
        *error = "no GL view (" + *error + ")";
        return false;
    }
    zor_engine* engine = zor_engine::get_instance();
    engine->set_clock([clock_us] { return *clock_us; });
    mapp = new zor_game_ios(&mgame, settings);
    if (engine->set_app(mapp) != 1 ||
        zor_launch_engine(engine, mplatform->table(), nullptr, &mgame) != zor_launch_started) {
        *error = "the game did not start";
        return false;
    }
    return true;
}

game_in_process::~game_in_process() {
    // Any step of start may have failed, so each part is checked before it is undone. The clock is
    // cleared because its lambda holds the caller's pointer.
    if (mplatform) mplatform->finish_frames();
    if (mapp) {
        zor_engine* engine = zor_engine::get_instance();
        zor_terminate_engine(engine, true);
        engine->set_clock(nullptr);
        delete mapp;
    }
    mplatform.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!mdata_dir.empty()) std::filesystem::remove_all(mdata_dir, ignored);
}

void stub_gl() {
#define ZOR_BENCH_STUB(ret, name, params) zor_gl.name = stub_of(zor_gl.name);
    ZOR_GL_FUNCTIONS(ZOR_BENCH_STUB)
#undef ZOR_BENCH_STUB
    zor_gl.GenTextures = gen_textures;
    zor_gl.GetIntegerv = get_integer;
}


// This keeps the minimum, not the mean: runs of 1.2, 1.0 and 1.1 s give 1.0. With rounds at 0 it
// returns 1e300.
double best_seconds(const std::function<void()>& fn, int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void report(const char* name, double ours_s, double peer_s, const char* peer_name,
            double work, const char* unit) {
    // Ours at 0.5 s and the peer at 1.0 s give 2.0. With work 5 and unit "MB", ours prints 10.00
    // MB/s.
    double ratio = ours_s > 0 ? peer_s / ours_s : 0;
    if (work > 0 && unit) {
        std::printf("%-40s ours %10.2f %s | %-18s %10.2f %s | speed ratio %.3f\n", name,
                    work / ours_s, unit, peer_name, work / peer_s, unit, ratio);
    } else {
        std::printf("%-40s ours %10.6f s | %-18s %10.6f s | speed ratio %.3f\n", name, ours_s,
                    peer_name, peer_s, ratio);
    }
    std::fflush(stdout);
}

std::string vantrel_program(const char* built) {
    const char* exe = std::getenv("VANTREL_BENCH_EXE");
    // A set but empty variable counts as unset.
    return exe && *exe ? exe : built;
}

}  // namespace vbench
