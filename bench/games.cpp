// What games draw, vantrel against LOVE 11.4, the same Lua work on both
// sides (bench/games/init/init.ios and bench/games/love/main.lua), written
// on LOVE's side as a LOVE developer would (a Text object for the strings
// that stay, one push/translate/rotate per container):
//   10,000 sprites from 16 images interleaved, 2,300 text nodes of which 300
//   change every frame, 5,000 soft-edged movie clips of an 8-frame
//   animation, 20 particle emitters of about 500 live particles (a 32 x 32
//   spark drawn from 24 down to 8 pixels, the same image on both sides),
//   2,000 nested containers turning with one sprite each, 100,000 still
//   rectangles (frame time and peak resident memory), 10,000 moving
//   rectangles, 2,000 moving rectangles paced at 60 frames a second
//   (there the CPU a frame costs, the X server's counted, is what counts),
//   and a new blurred picture of a 256 x 256 image every frame (ours
//   through a new filter each frame, as our games make them; LOVE's
//   through its two shaders and canvases made once).
// What a player sees: both engines draw into a window and present every
// frame to the same X server (a private Xvfb the driver starts, vsync off);
// --headless runs ours headless instead (the engine's own work, no
// present; its ticks are timed, and the share of them the render thread
// drew, --report-frames, is printed beside).
// Both engines are timed alike, on the driver's clock: each marks on its
// standard error the end of its warm-up (each workload its own number of
// frames; the particle emitters fill up over their 1 s lifespan, so both
// warm for 90) and, F frames later, the end of the timed frames; the driver
// notes the time of each mark as it comes, with the process's CPU time
// (every thread, /proc/<pid>/stat) and the X server's, so start-up and
// shut-down, which a loaded machine stretches unevenly, fall out.
// The runs are interleaved (ours, peer, ours, peer, ...) and each ratio is
// the median of the rounds' own ratios, so that the noise
// of a shared machine falls on both sides alike; each round's ratio is
// printed too, and the machine's load average (/proc/loadavg) beside each
// result. Every workload runs on all cores and then on two (both engines
// under `taskset -c 0,1` with LP_NUM_THREADS=2); a table of the ratios
// with their loads ends the output.
// Each workload's picture is compared too: both engines stop their updates
// after the same number (GAME_STILL) and write their last frame; the share
// of pixels within a step of LOVE's is printed (the movie clips, which play
// on each engine's clock, all stop on one frame then; the particles' differ
// where the engines' random numbers do, the text's where the rasterisers
// do). GAMES_SHOTS=dir keeps the pictures there.
// Options (each also from the environment): --only KIND (GAMES_ONLY) runs
// one workload, --rounds N (GAMES_REPS, 3), --frames F (GAMES_FRAMES) times
// F frames, else --seconds S (1.5) chooses the frames from a pilot pair of
// LOVE's runs so that its timed frames last about S seconds (at most 240,
// at least 8; the paced workload times 120), --cores all|2|both (GAMES_CORES),
// --no-pictures; --folder DIR only writes the game folder there (ours at
// DIR, LOVE's at DIR/love, GAME_KIND and GAME_N choosing the workload), to
// run or profile one side by hand. `bench_games --only text --rounds 3` takes well under a
// minute. VANTREL_BENCH_EXE=path runs another vantrel build;
// VANTREL_BENCH_BASE=path also runs a second build in the same rounds
// (before and after a change); GAMES_BASE_PRESENT=surface runs the base
// (this build when no other is given) presenting through EGL swaps instead
// of X shared memory, GAMES_BASE_ENV="NAME=VALUE ..." with those variables
// (an engine setting against the default, e.g.
// GAMES_BASE_ENV=VANTREL_DEPTH_ORDER_SHARE=0).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "benchkit.h"
#include "kvo_writer.h"
#include "host/vh_png.h"
#include "platform/zor_png_file.h"

namespace {

namespace fs = std::filesystem;

struct workload {
    const char* kind;
    int n;
    const char* what;
    int warm;          // frames before the timed ones, on both sides
    int fps = 0;       // frames paced at this rate; 0: as fast as they come
    int frames = 240;  // frames timed
    const char* alias = nullptr;  // the name --only knows it by, when not its kind
    std::string name() const { return alias ? alias : kind; }
};

std::vector<uint8_t> sprite_pixels(int k, int w, int h) {
    // A coloured card with a darker frame and transparent corners; each
    // image its own colour.
    std::vector<uint8_t> p(size_t(w) * h * 4);
    const uint8_t r = uint8_t(40 + (k * 53) % 200), g = uint8_t(40 + (k * 97) % 200), b = uint8_t(40 + (k * 31) % 200);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* o = &p[(size_t(y) * w + x) * 4];
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            const bool corner = (x < 2 || x >= w - 2) && (y < 2 || y >= h - 2);
            o[0] = edge ? r / 2 : r, o[1] = edge ? g / 2 : g, o[2] = edge ? b / 2 : b;
            o[3] = corner ? 0 : 255;
        }
    return p;
}

// Eight 32 x 32 frames side by side: a striped ball whose stripes turn with
// the frame, with soft edges as a game's art has (a rim fading over 3
// pixels, stripes blending over one): most of its pixels are blended.
std::vector<uint8_t> sheet_pixels() {
    const int w = 256, h = 32;
    std::vector<uint8_t> p(size_t(w) * h * 4, 0);
    for (int f = 0; f < 8; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* o = &p[(size_t(y) * w + f * 32 + x) * 4];
                const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
                const float rim = std::clamp((15.0f - std::sqrt(dx * dx + dy * dy)) / 3.0f, 0.0f, 1.0f);
                const int t = (x + y + f * 4) % 8;
                const float stripe = t < 4 ? 1.0f : t == 4 || t == 7 ? 0.5f : 0.15f;
                o[0] = uint8_t(60 + f * 24), o[1] = 200, o[2] = uint8_t(255 - f * 24);
                o[3] = uint8_t(std::lround(255 * rim * stripe));
            }
    return p;
}

// A 256 x 256 opaque picture with edges for a blur to soften: squares of
// 32 pixels in colours of their own, crossed by one-pixel white lines.
std::vector<uint8_t> photo_pixels() {
    const int side = 256;
    std::vector<uint8_t> p(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t* o = &p[(size_t(y) * side + x) * 4];
            const int k = x / 32 + y / 32 * 8;
            const bool line = x % 64 == 40 || y % 64 == 20 || x == y;
            o[0] = line ? 255 : uint8_t(40 + (k * 53) % 200);
            o[1] = line ? 255 : uint8_t(40 + (k * 97) % 200);
            o[2] = line ? 255 : uint8_t(40 + (k * 31) % 200);
            o[3] = 255;
        }
    return p;
}

// A 32 x 32 spark: white, its alpha falling from the middle to nothing at
// its rim. Both engines draw it from 24 down to 8 pixels.
std::vector<uint8_t> spark_pixels() {
    std::vector<uint8_t> p(32 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f, 0.0f, 1.0f);
            p[size_t(y * 32 + x) * 4 + 3] = uint8_t(std::lround(255 * a * a));
        }
    return p;
}

// The engine's raw image file: a 64-byte header and RGBA rows.
std::vector<uint8_t> tex_file(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> f(64, 0);
    std::memcpy(f.data(), "tex\0", 4);
    f[36] = 2;
    const uint32_t sizes[4] = {uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h)};
    for (int i = 0; i < 4; ++i) f[40 + 2 * i] = uint8_t(sizes[i]), f[41 + 2 * i] = uint8_t(sizes[i] >> 8);
    const uint32_t n = uint32_t(rgba.size());
    for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(n >> (8 * i));
    f.insert(f.end(), rgba.begin(), rgba.end());
    return f;
}

struct writer {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(uint8_t(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
};

// One action of eight frames, one 32 x 32 part each, from the sheet.
std::vector<uint8_t> clip_sad() {
    const std::vector<uint8_t> tex = tex_file(256, 32, sheet_pixels());
    writer w;
    w.u8(0), w.u8(0), w.u8(2), w.u16(0), w.u16(0), w.u16(0), w.u8(0);
    w.u32(uint32_t(tex.size()));
    w.b.insert(w.b.end(), tex.begin(), tex.end());
    w.u16(1), w.u8(0), w.u32(0), w.u32(uint32_t(tex.size() - 1));
    w.u16(8);
    for (int i = 0; i < 8; ++i) w.u16(0), w.u16(i * 32), w.u16(0), w.u16(32), w.u16(32);
    w.u16(1);
    w.u16(0), w.u16(83), w.u8(8);
    for (int f = 0; f < 8; ++f) {
        w.u8(1);
        w.u16(f), w.u16(0), w.u16(0), w.u32(0), w.u8(255);
    }
    return w.b;
}

// 500 particles living 1 s, as the peer's systems (24 to 8 pixels of the
// 32 x 32 spark, additive).
std::vector<uint8_t> spark_kvo() {
    vtest::kvo_table t;
    t.integer("maxParticles", 500).num("particleLifespan", 1).num("duration", -1).integer("emitterType", 0)
        .num("angle", 90).num("angleVariance", 180).num("speed", 100).num("speedVariance", 50)
        .num("gravityx", 0).num("gravityy", -60).num("radialAcceleration", 0).num("radialAccelVariance", 10)
        .num("tangentialAcceleration", 0).num("tangentialAccelVariance", 20)
        .num("sourcePositionVariancex", 10).num("sourcePositionVariancey", 10)
        .num("startParticleSize", 24).num("startParticleSizeVariance", 0).num("finishParticleSize", 8)
        .num("rotationStart", 0).num("rotationStartVariance", 180).num("rotationEnd", 0)
        .num("rotationEndVariance", 57)
        .num("startColorRed", 1).num("startColorGreen", 0.8f).num("startColorBlue", 0.3f).num("startColorAlpha", 1)
        .num("finishColorRed", 1).num("finishColorGreen", 0.2f).num("finishColorBlue", 0.1f)
        .num("finishColorAlpha", 0).integer("blendFuncSource", 770).integer("blendFuncDestination", 1)
        .num("yCoordFlipped", 1);
    return t.bytes();
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A copy of bench/games with the generated assets in its love folder; the
// files already there are overwritten, nothing else in `dir` is touched.
bool make_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir / "init", ec);
    fs::create_directories(dir / "love", ec);
    const auto copy = [&](const fs::path& from, const fs::path& to) {
        return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || !ec;
    };
    if (!copy(fs::path(GAMES_DIR) / "init/init.ios", dir / "init/init.ios") ||
        !copy(fs::path(GAMES_DIR) / "app.properties", dir / "app.properties"))
        return false;
    for (const char* f : {"main.lua", "conf.lua"})
        if (!copy(fs::path(GAMES_DIR) / "love" / f, dir / "love" / f)) return false;
    if (!copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "love/font.ttf"))
        std::printf("(no DejaVuSans.ttf: the text workload will not run)\n");
    for (int k = 1; k <= 16; ++k)
        if (!zor_png_write((dir / "love" / ("img" + std::to_string(k) + ".png")).string(), 26, 37,
                          sprite_pixels(k, 26, 37)))
            return false;
    return zor_png_write((dir / "love/sheet.png").string(), 256, 32, sheet_pixels()) &&
           zor_png_write((dir / "love/spark.png").string(), 32, 32, spark_pixels()) &&
           zor_png_write((dir / "love/photo.png").string(), 256, 256, photo_pixels()) &&
           write_file(dir / "love/clip.sad", clip_sad()) && write_file(dir / "love/spark.kvo", spark_kvo());
}

struct outcome {
    double seconds = -1;     // the whole run; -1 when it failed
    double frame_ms = -1;    // wall time a frame between the marks; -1 without them
    double cpu_ms = 0;       // the child's CPU time a frame (every thread)
    double x_ms = 0;         // the X server's CPU time a frame meanwhile
    double drawn_share = -1; // headless: frames the render thread drew per tick
    long peak_kb = 0;
};

// The user + system time of process `pid` (every thread) so far, in
// seconds; 0 when it cannot be read.
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::atof(f.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The private X server both engines present to.
struct x_server {
    pid_t pid = -1;
    std::string display;
    // Starts Xvfb on a free display number; false when it does not come up.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        size_t got = 0;
        // Xvfb writes its display number once it listens.
        while (got < sizeof buf - 1) {
            const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
            if (std::memchr(buf, '\n', got)) break;
        }
        close(fds[0]);
        if (got == 0) return false;
        display = ":" + std::to_string(std::atoi(buf));
        return true;
    }
    // Its user + system time so far, in seconds.
    double cpu_seconds() const { return process_cpu_seconds(pid); }
    ~x_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

x_server* g_x = nullptr;
// Both engines on cores 0 and 1 (taskset), with LP_NUM_THREADS=2.
bool g_two = false;

// The machine's load average over the last minute.
double load_now() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Where a run stood at one of its marks, on the driver's clock.
struct mark {
    double at = -1;   // seconds since the run started; -1: never marked
    double cpu = 0;   // the child's CPU seconds so far
    double x = 0;     // the X server's CPU seconds so far
};

// Runs argv with the workload in the environment (`env`: more variables);
// the child's standard error comes through a pipe, where the driver notes
// its marks ("games-mark go", "games-mark end") as they come. -1 seconds
// when it failed.
outcome run(std::vector<std::string> argv, const workload& w, int frames,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    if (g_two) argv.insert(argv.begin(), {"taskset", "-c", "0,1"});
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("GAME_KIND", w.kind, 1);
        setenv("GAME_N", std::to_string(w.n).c_str(), 1);
        setenv("GAME_WARM", std::to_string(w.warm).c_str(), 1);
        setenv("GAME_FRAMES", std::to_string(frames).c_str(), 1);
        if (w.fps > 0) setenv("GAME_FPS", std::to_string(w.fps).c_str(), 1);
        if (g_two) setenv("LP_NUM_THREADS", "2", 1);
        if (g_x) setenv("DISPLAY", g_x->display.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!std::getenv("GAMES_VERBOSE")) std::freopen("/dev/null", "w", stdout);
        dup2(fds[1], 2);
        close(fds[1]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    outcome o;
    mark go, end;
    const bool verbose = std::getenv("GAMES_VERBOSE") != nullptr;
    FILE* from = fdopen(fds[0], "r");
    char line[512];
    while (from && std::fgets(line, sizeof line, from)) {
        const bool is_go = std::strcmp(line, "games-mark go\n") == 0;
        if (is_go || std::strcmp(line, "games-mark end\n") == 0) {
            mark& m = is_go ? go : end;
            m.at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            m.cpu = process_cpu_seconds(pid);
            m.x = g_x ? g_x->cpu_seconds() : 0;
        } else if (std::strncmp(line, "vantrel: frames drawn: ", 23) == 0) {
            long drawn = 0, ticks = 0;
            if (std::sscanf(line + 23, "%ld of %ld", &drawn, &ticks) == 2 && ticks > 0)
                o.drawn_share = double(drawn) / double(ticks);
        } else if (verbose) {
            std::fputs(line, stderr);
        }
    }
    if (from) std::fclose(from);
    else close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        o.peak_kb = usage.ru_maxrss;
        if (go.at >= 0 && end.at > go.at && frames > 0) {
            o.frame_ms = (end.at - go.at) * 1000 / frames;
            o.cpu_ms = (end.cpu - go.cpu) * 1000 / frames;
            o.x_ms = (end.x - go.x) * 1000 / frames;
        }
    }
    return o;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A median of each measure over the rounds, for one side.
struct side {
    std::vector<double> ms, cpu, x, kb, share;
    bool add(const outcome& a) {
        if (a.seconds < 0 || a.frame_ms < 0) return false;
        ms.push_back(a.frame_ms);
        cpu.push_back(a.cpu_ms);
        x.push_back(a.x_ms);
        kb.push_back(double(a.peak_kb));
        if (a.drawn_share >= 0) share.push_back(a.drawn_share);
        return true;
    }
};

// The share of pixels of two pictures of the same size within one step of
// each other in every channel; -1 when either is missing or their sizes
// differ.
double same_pixels(const std::string& a, const std::string& b) {
    int aw = 0, ah = 0, bw = 0, bh = 0;
    std::vector<uint8_t> pa, pb;
    if (!vh_png_read(a, aw, ah, pa) || !vh_png_read(b, bw, bh, pb) || aw != bw || ah != bh || aw * ah == 0)
        return -1;
    size_t same = 0;
    for (size_t i = 0; i < pa.size(); i += 4) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near = near && std::abs(int(pa[i + c]) - int(pb[i + c])) <= 1;
        same += near;
    }
    return double(same) / double(size_t(aw) * size_t(ah));
}

// How the driver runs: from the command line, then the environment.
struct options {
    std::string only;            // one workload's kind, or every one
    int rounds = 3;              // interleaved rounds a ratio is the median of
    int frames = 0;              // timed frames; 0: each workload's own
    std::vector<bool> two = {false, true};  // all cores, then two
    bool headless = false;       // ours headless (no present)
    bool pictures = true;
    std::string folder;          // write the game folder there and stop
    double seconds = 1.5;        // LOVE's timed frames last about this long
};

// One workload's figures on one set of cores; -1 where missing.
struct result {
    double ratio = -1;      // vantrel/LOVE frame time
    double cpu_ratio = -1;  // vantrel/LOVE CPU a frame, the X server's counted
    double mb_ratio = -1;   // vantrel/LOVE peak resident size
    double load_lo = -1, load_hi = -1;
};

struct runner {
    fs::path dir;
    const options& opt;
    std::string exe = vbench::vantrel_program(VANTREL_EXE);

    // Ours: `frames` timed after the warm-up (and two more drawn).
    outcome ours(const workload& w, const std::string& program, int frames, const std::string& shot = "",
                 const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        std::vector<std::string> argv = {program, "--resource", dir.string(), "--data", (dir / "data").string(),
                                         "--frames", std::to_string(w.warm + frames + 2)};
        if (opt.headless) argv.insert(argv.begin() + 1, {"--headless", "--report-frames"});
        // LOVE draws unpaced (vsync 0) where the workload has no pace of its
        // own, and so does ours; a paced one ticks with the display on both.
        else if (w.fps == 0) argv.insert(argv.begin() + 1, {"--refresh", "0"});
        if (!shot.empty()) argv.insert(argv.end(), {"--screenshot", shot});
        return run(argv, w, frames, env);
    }
    // LOVE draws GAME_WARM + GAME_FRAMES frames, the last with GAME_SHOT's picture.
    outcome peer(const workload& w, int frames, const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        std::vector<std::pair<std::string, std::string>> all = {{"XDG_DATA_HOME", (dir / "xdg").string()}};
        all.insert(all.end(), env.begin(), env.end());
        return run({"love", (dir / "love").string()}, w, frames, all);
    }

    // Frames enough for about opt.seconds of LOVE's drawing (from a pilot
    // run of its), between 8 and the workload's own count: a loaded machine
    // draws a heavy workload several times slower than an idle one, and the
    // rounds should not take minutes each.
    int timed_frames(const workload& w) const {
        const outcome a = peer(w, 8);
        if (a.frame_ms <= 0) return w.frames;
        return std::clamp(int(std::lround(opt.seconds * 1000 / a.frame_ms)), 8, w.frames);
    }

    result compare(const workload& w) const {
        const int frames = opt.frames > 0 ? opt.frames : w.fps > 0 ? w.frames : timed_frames(w);
        const char* base_env = std::getenv("VANTREL_BENCH_BASE");
        // GAMES_BASE_PRESENT=surface: the base (this build, when no other is
        // given) swaps the EGL window surface instead of X shared memory.
        const char* base_present = std::getenv("GAMES_BASE_PRESENT");
        // GAMES_BASE_ENV="NAME=VALUE ...": the base runs with these too (an
        // engine setting tried against the default in the same rounds).
        const char* base_more = std::getenv("GAMES_BASE_ENV");
        const std::string base = base_env ? base_env : base_present || base_more ? exe : "";
        std::vector<std::pair<std::string, std::string>> base_vars;
        if (base_present) base_vars.push_back({"VANTREL_PRESENT", base_present});
        std::istringstream more(base_more ? base_more : "");
        for (std::string item; more >> item;)
            if (item.find('=') != std::string::npos)
                base_vars.push_back({item.substr(0, item.find('=')), item.substr(item.find('=') + 1)});
        side o, b, p;
        // vantrel/LOVE frame time of each round on its own: the spread says
        // how far one round can be trusted on a loaded machine.
        std::vector<double> round_ratios, loads;
        for (int r = 0; r < opt.rounds; ++r) {
            loads.push_back(load_now());
            const bool ours_ok = o.add(ours(w, exe, frames));
            if (!base.empty()) b.add(ours(w, base, frames, "", base_vars));
            if (p.add(peer(w, frames)) && ours_ok) round_ratios.push_back(o.ms.back() / p.ms.back());
            loads.push_back(load_now());
        }
        result res;
        res.load_lo = *std::min_element(loads.begin(), loads.end());
        res.load_hi = *std::max_element(loads.begin(), loads.end());
        char label[160];
        std::snprintf(label, sizeof label, "%s%s", w.what, opt.headless ? " (ours headless)" : "");
        const char* time_goal = w.fps > 0 ? "paced; the CPU is the measure" : "goal <= 0.8";
        if (o.ms.empty()) {
            std::printf("%-48s vantrel did not finish\n", label);
            return res;
        }
        if (p.ms.empty()) {
            std::printf("%-48s vantrel %8.2f ms/frame, %.1f MB peak; LOVE could not run, no ratio\n", label,
                        median(o.ms), median(o.kb) / 1024);
            return res;
        }
        res.ratio = median(round_ratios);
        std::printf("%-48s vantrel %7.2f ms/frame, LOVE %7.2f ms/frame: vantrel/LOVE = %.2f (%s); "
                    "load %.1f-%.1f; %d frames timed\n",
                    label, median(o.ms), median(p.ms), res.ratio, time_goal, res.load_lo, res.load_hi, frames);
        std::printf("%-48s rounds:", "");
        for (double r : round_ratios) std::printf(" %.2f", r);
        std::printf(" (ours %.2f-%.2f ms, LOVE %.2f-%.2f ms)\n", *std::min_element(o.ms.begin(), o.ms.end()),
                    *std::max_element(o.ms.begin(), o.ms.end()), *std::min_element(p.ms.begin(), p.ms.end()),
                    *std::max_element(p.ms.begin(), p.ms.end()));
        const double oc = median(o.cpu), ox = median(o.x), pc = median(p.cpu), px = median(p.x);
        res.cpu_ratio = (oc + ox) / (pc + px);
        std::printf("%-48s CPU ms/frame: vantrel %.2f + X server %.2f = %.2f, LOVE %.2f + X server %.2f = %.2f: "
                    "vantrel/LOVE = %.2f%s\n",
                    "", oc, ox, oc + ox, pc, px, pc + px, res.cpu_ratio, w.fps > 0 ? " (goal <= 1.0)" : "");
        if (!o.share.empty()) std::printf("%-48s ticks drawn %.0f%%\n", "", median(o.share) * 100);
        if (std::string(w.kind) == "memory") {
            res.mb_ratio = median(o.kb) / median(p.kb);
            std::printf("%-48s peak memory: vantrel %.1f MB, LOVE %.1f MB: vantrel/LOVE = %.2f (goal <= 1.0)\n", "",
                        median(o.kb) / 1024, median(p.kb) / 1024, res.mb_ratio);
        }
        if (!b.ms.empty()) {
            std::printf("%-48s (the base%s%s: %7.2f ms/frame, base/LOVE = %.2f; CPU + X server %.2f ms/frame)\n", "",
                        base_present ? " presenting by EGL swaps" : "", base_more ? " with GAMES_BASE_ENV" : "",
                        median(b.ms), median(b.ms) / median(p.ms), median(b.cpu) + median(b.x));
        }
        std::fflush(stdout);
        return res;
    }

    // The pictures: both engines' updates stop after `still`, a few frames
    // before the last, which each writes; the share of pixels within a step.
    void picture(const workload& w) const {
        const int still = w.warm + 5;
        const char* keep = std::getenv("GAMES_SHOTS");
        const fs::path shots = keep ? fs::path(keep) : dir;
        std::error_code ec;
        fs::create_directories(shots, ec);
        const std::string name = std::string(w.kind) + "-" + std::to_string(w.n);
        const std::string our_shot = (shots / (name + "-vantrel.png")).string();
        const std::string peer_shot = (shots / (name + "-love.png")).string();
        const std::vector<std::pair<std::string, std::string>> frozen = {{"GAME_STILL", std::to_string(still)}};
        std::remove(our_shot.c_str());
        std::remove(peer_shot.c_str());
        // Ours draws warm + 8 + 2 frames, LOVE still + 4 + 1 = warm + 10.
        ours(w, exe, 8, our_shot, frozen);
        auto peer_env = frozen;
        peer_env.push_back({"GAME_WARM", std::to_string(still + 4)});
        peer_env.push_back({"GAME_SHOT", peer_shot});
        peer(w, 1, peer_env);
        const double same = same_pixels(our_shot, peer_shot);
        if (same < 0) std::printf("%-48s picture: not compared (a side wrote none, or sizes differ)\n", w.what);
        else std::printf("%-48s picture: %.1f%% of the pixels within a step of LOVE's\n", w.what, same * 100);
        std::fflush(stdout);
    }
};

const char* const usage_text =
    "usage: bench_games [--only KIND] [--rounds N] [--frames F | --seconds S] [--cores all|2|both] [--headless] "
    "[--no-pictures] [--folder DIR]\n"
    "  KIND: images16, text, clips, particles, deep, memory, rects, rects60, blur\n";

// Parses the command line over the environment's settings (GAMES_ONLY,
// GAMES_REPS, GAMES_FRAMES, GAMES_CORES, GAMES_HEADLESS); false on a
// word it does not know.
bool parse(int argc, char** argv, options& opt) {
    auto env = [](const char* name) { return std::getenv(name) ? std::string(std::getenv(name)) : std::string(); };
    if (!env("GAMES_ONLY").empty()) opt.only = env("GAMES_ONLY");
    if (!env("GAMES_REPS").empty()) opt.rounds = std::atoi(env("GAMES_REPS").c_str());
    if (!env("GAMES_FRAMES").empty()) opt.frames = std::atoi(env("GAMES_FRAMES").c_str());
    std::string cores = env("GAMES_CORES");
    opt.headless = env("GAMES_HEADLESS") == "1";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--only" && has_value) opt.only = argv[++i];
        else if (a == "--rounds" && has_value) opt.rounds = std::atoi(argv[++i]);
        else if (a == "--frames" && has_value) opt.frames = std::atoi(argv[++i]);
        else if (a == "--seconds" && has_value) opt.seconds = std::atof(argv[++i]);
        else if (a == "--cores" && has_value) cores = argv[++i];
        else if (a == "--headless") opt.headless = true;
        else if (a == "--no-pictures") opt.pictures = false;
        else if (a == "--folder" && has_value) opt.folder = argv[++i];
        else return false;
    }
    if (cores == "2") opt.two = {true};
    else if (cores == "all" || cores == "8") opt.two = {false};
    else if (!cores.empty() && cores != "both") return false;
    opt.rounds = std::max(1, opt.rounds);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    options opt;
    if (!parse(argc, argv, opt)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    const workload all[] = {
        {"images16", 10000, "10,000 sprites from 16 images, interleaved", 10},
        {"text", 2300, "2,300 text nodes, 300 changing a frame", 10},
        {"clips", 5000, "5,000 soft-edged movie clips, 8 frames", 10},
        {"particles", 20, "20 emitters of 500 particles, 24 to 8 px", 90},
        {"deep", 2000, "2,000 nested containers turning, 1 sprite each", 10},
        {"memory", 100000, "100,000 still rectangles", 10, 0, 60},
        {"rects", 10000, "10,000 moving rectangles (the bunnymark's)", 10},
        {"rects", 2000, "2,000 moving rectangles at 60 fps", 10, 60, 120, "rects60"},
        {"blur", 1, "a new blurred 256 x 256 picture a frame", 10},
    };
    std::vector<const workload*> chosen;
    for (const workload& w : all)
        if (opt.only.empty() || opt.only == w.name()) chosen.push_back(&w);
    if (chosen.empty()) {
        std::fprintf(stderr, "bench_games: no workload '%s'\n%s", opt.only.c_str(), usage_text);
        return 2;
    }
    const fs::path dir = !opt.folder.empty() ? fs::path(opt.folder)
                                             : fs::temp_directory_path() / ("vantrel-games-" + std::to_string(getpid()));
    if (!make_folder(dir)) {
        std::printf("games: the game folder could not be written in %s\n", dir.c_str());
        return 1;
    }
    if (!opt.folder.empty()) return 0;
    x_server x;
    if (!x.start()) {
        std::printf("games: Xvfb did not start; no workload runs\n");
        return 1;
    }
    g_x = &x;
    const runner r{dir, opt};
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<std::vector<result>> table(chosen.size());
    for (bool two : opt.two) {
        g_two = two;
        std::printf("== %s: medians of %d interleaved rounds (vantrel, LOVE, ...), %s\n",
                    two ? "2 cores (taskset -c 0,1, LP_NUM_THREADS=2)" : (std::to_string(cpus) + " cores").c_str(),
                    opt.rounds,
                    opt.headless ? "ours headless" : "both presenting to one Xvfb");
        for (size_t i = 0; i < chosen.size(); ++i) table[i].push_back(r.compare(*chosen[i]));
    }
    g_two = false;
    if (opt.pictures) {
        std::printf("== the pictures (last frames after the same updates)\n");
        for (const workload* w : chosen) r.picture(*w);
    }
    // The summary: each ratio with the load it was taken under.
    std::printf("== vantrel/LOVE frame time (goal <= 0.8), load average beside each\n%-48s", "");
    for (bool two : opt.two)
        std::printf(" %-24s", two ? "2 cores" : (std::to_string(cpus) + " cores").c_str());
    std::printf("\n");
    auto cell = [](double v, const result& res) {
        if (v < 0) std::printf(" %-24s", "-");
        else std::printf(" %5.2f (load %4.1f-%4.1f)  ", v, res.load_lo, res.load_hi);
    };
    for (size_t i = 0; i < chosen.size(); ++i) {
        // Paced, both draw a frame each 1/fps s while they keep up: there
        // the CPU a frame costs is the measure.
        std::printf("%-48s", (std::string(chosen[i]->what) + (chosen[i]->fps > 0 ? " (paced)" : "")).c_str());
        for (const result& res : table[i]) cell(res.ratio, res);
        std::printf("\n");
        if (chosen[i]->fps > 0) {
            std::printf("%-48s", "  CPU a frame, X server counted (goal <= 1.0)");
            for (const result& res : table[i]) cell(res.cpu_ratio, res);
            std::printf("\n");
        }
        if (std::string(chosen[i]->kind) == "memory") {
            std::printf("%-48s", "  peak memory (goal <= 1.0)");
            for (const result& res : table[i]) cell(res.mb_ratio, res);
            std::printf("\n");
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
