// What games draw, vantrel against LOVE 11.4, the same Lua work on both
// sides (bench/games/init/init.ios and bench/games/love/main.lua), written
// on LOVE's side as a LOVE developer would (a Text object for the strings
// that stay):
//   10,000 sprites from 16 images interleaved, 2,300 text nodes of which 300
//   change every frame, 5,000 movie clips of an 8-frame animation, 20 particle
//   emitters of about 500 live particles, 2,000 nested containers turning with
//   5 sprites each, the peak resident memory with 100,000 still rectangles
//   drawn, 10,000 moving rectangles, and 2,000 moving rectangles paced at
//   60 frames a second (there the CPU a frame costs is what counts).
// What a player sees: both engines draw into a window and present every
// frame to the same X server (a private Xvfb the driver starts, vsync off);
// GAMES_HEADLESS=1 runs ours headless instead (the engine's own work, no
// present; its frames are the ones the render thread drew, --report-frames).
// Both engines are timed alike, on the driver's clock: two whole runs that
// stop after W and W + F frames drawn (our `--frames`, LOVE's GAME_FRAMES),
// the difference of their times over F. Each workload warms up for its own
// number of frames first (the particle emitters fill up over their 1 s
// lifespan, so both warm for 90 frames). Wall time, CPU time (every thread
// of the process; on a loaded machine the steadier of the two) and the X
// server's CPU time over the same frames are printed.
// The runs are interleaved (ours short, ours long, peer short, peer long)
// and each ratio is the median of GAMES_REPS rounds (3), so that the noise
// of a shared machine falls on both sides alike; each round's own ratio is
// printed too, and the machine's load average beside the result.
// Each workload's picture is compared too: both engines stop their updates
// after the same number (GAME_STILL) and write their last frame; the share
// of pixels within a step of LOVE's is printed (the particles' and the
// clips' differ where the engines' random numbers and clocks do, the text's
// where the rasterisers do). GAMES_SHOTS=dir keeps the pictures there.
// GAMES_ONLY=kind runs one workload; GAMES_CORES=2 pins both engines to two
// cores (and sets LP_NUM_THREADS=2); GAMES_FRAMES=F sets the timed frames
// (240); VANTREL_BENCH_EXE=path runs another vantrel build;
// VANTREL_BENCH_BASE=path also runs a second build in the same rounds
// (before and after a change); GAMES_BASE_PRESENT=surface runs the base (this
// build when no other is given) presenting through EGL swaps instead of X
// shared memory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "zorsystem/host/vh_png.h"
#include "zorsystem/platform/zor_png_file.h"

namespace {

namespace fs = std::filesystem;

struct workload {
    const char* kind;
    int n;
    const char* what;
    int warm;     // frames before the timed ones, on both sides
    int fps = 0;  // frames paced at this rate; 0: as fast as they come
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

// Eight 32 x 32 frames side by side: a bar that turns with the frame.
std::vector<uint8_t> sheet_pixels() {
    const int w = 256, h = 32;
    std::vector<uint8_t> p(size_t(w) * h * 4, 0);
    for (int f = 0; f < 8; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* o = &p[(size_t(y) * w + f * 32 + x) * 4];
                const int dx = x - 16, dy = y - 16;
                const bool on = dx * dx + dy * dy < 196 && ((x + y + f * 4) / 4) % 2 == 0;
                o[0] = uint8_t(60 + f * 24), o[1] = 200, o[2] = uint8_t(255 - f * 24), o[3] = on ? 255 : 0;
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

// 500 particles living 1 s, as the peer's systems (sizes 16 to 8 pixels
// of an 8 x 8 image, additive).
std::vector<uint8_t> spark_kvo() {
    vtest::kvo_table t;
    t.integer("maxParticles", 500).num("particleLifespan", 1).num("duration", -1).integer("emitterType", 0)
        .num("angle", 90).num("angleVariance", 180).num("speed", 100).num("speedVariance", 50)
        .num("gravityx", 0).num("gravityy", -60).num("radialAcceleration", 0).num("radialAccelVariance", 10)
        .num("tangentialAcceleration", 0).num("tangentialAccelVariance", 20)
        .num("sourcePositionVariancex", 10).num("sourcePositionVariancey", 10)
        .num("startParticleSize", 16).num("startParticleSizeVariance", 4).num("finishParticleSize", 8)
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

// A copy of bench/games with the generated assets in its love folder.
bool make_folder(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "init");
    fs::create_directories(dir / "love");
    fs::copy_file(fs::path(GAMES_DIR) / "init/init.ios", dir / "init/init.ios", ec);
    if (ec) return false;
    fs::copy_file(fs::path(GAMES_DIR) / "app.properties", dir / "app.properties", ec);
    if (ec) return false;
    for (const char* f : {"main.lua", "conf.lua"}) {
        fs::copy_file(fs::path(GAMES_DIR) / "love" / f, dir / "love" / f, ec);
        if (ec) return false;
    }
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "love/font.ttf", ec);
    if (ec) std::printf("(no DejaVuSans.ttf: the text workload will not run)\n");
    for (int k = 1; k <= 16; ++k)
        if (!zor_png_write((dir / "love" / ("img" + std::to_string(k) + ".png")).string(), 26, 37,
                          sprite_pixels(k, 26, 37)))
            return false;
    const std::vector<uint8_t> white(8 * 8 * 4, 255);
    return zor_png_write((dir / "love/sheet.png").string(), 256, 32, sheet_pixels()) &&
           zor_png_write((dir / "love/spark.png").string(), 8, 8, white) &&
           write_file(dir / "love/clip.sad", clip_sad()) && write_file(dir / "love/spark.kvo", spark_kvo());
}

struct outcome {
    double seconds = -1;
    long drawn = -1;  // frames the render thread drew (--report-frames), -1 when not reported
    double cpu_seconds = 0;  // user + system time of the child's threads
    double x_seconds = 0;    // the X server's user + system time meanwhile
    long peak_kb = 0;
};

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
    double cpu_seconds() const {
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
    ~x_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

x_server* g_x = nullptr;

// The machine's load average over the last minute.
double load_now() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Runs argv with the workload in the environment (`env`: more variables);
// the wall time and the peak resident size of the child (-1 seconds when it
// failed).
outcome run(std::vector<std::string> argv, const workload& w, const std::string& out_file,
            const std::string& err_file = "", const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const char* cores = std::getenv("GAMES_CORES");
    const bool two = cores && std::string(cores) == "2";
    if (two) argv.insert(argv.begin(), {"taskset", "-c", "0,1"});
    std::fflush(nullptr);
    const double x0 = g_x ? g_x->cpu_seconds() : 0;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("GAME_KIND", w.kind, 1);
        setenv("GAME_N", std::to_string(w.n).c_str(), 1);
        setenv("GAME_WARM", std::to_string(w.warm).c_str(), 1);
        setenv("GAME_FRAMES", "60", 1);
        setenv("GAME_OUT", out_file.c_str(), 1);
        if (w.fps > 0) setenv("GAME_FPS", std::to_string(w.fps).c_str(), 1);
        if (two) setenv("LP_NUM_THREADS", "2", 1);
        if (g_x) setenv("DISPLAY", g_x->display.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!std::getenv("GAMES_VERBOSE")) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        if (!err_file.empty()) std::freopen(err_file.c_str(), "w", stderr);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    outcome o;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        o.peak_kb = usage.ru_maxrss;
        o.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        o.x_seconds = g_x ? g_x->cpu_seconds() - x0 : 0;
    }
    if (!err_file.empty()) {
        std::ifstream in(err_file);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("vantrel: frames drawn: ", 0) == 0) o.drawn = std::atol(line.c_str() + 23);
        std::remove(err_file.c_str());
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
    void add(const outcome& a, const outcome& b, long frames) {
        // Per frame drawn: headless, the render thread may leave ticks'
        // frames undrawn (--report-frames says how many it drew).
        const long drawn = a.drawn >= 0 && b.drawn > a.drawn ? b.drawn - a.drawn : frames;
        ms.push_back((b.seconds - a.seconds) * 1000 / double(drawn));
        cpu.push_back((b.cpu_seconds - a.cpu_seconds) * 1000 / double(drawn));
        x.push_back((b.x_seconds - a.x_seconds) * 1000 / double(drawn));
        kb.push_back(double(b.peak_kb));
        if (a.drawn >= 0) share.push_back(double(drawn) / double(frames));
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

void compare(const fs::path& dir, const workload& w, int reps) {
    const bool headless = std::getenv("GAMES_HEADLESS") && std::string(std::getenv("GAMES_HEADLESS")) == "1";
    const int warm = w.warm;
    // The difference of two whole runs spreads their start-up's jitter (some
    // 0.1 s on a loaded machine) over these frames.
    const int frames = std::max(1, std::atoi(std::getenv("GAMES_FRAMES") ? std::getenv("GAMES_FRAMES") : "240"));
    const std::string tag = std::to_string(getpid());
    const std::string out = "/tmp/vantrel-games-" + tag + ".txt";
    const std::string err = "/tmp/vantrel-games-" + tag + ".err";
    const std::string data = (dir / "data").string();
    auto ours = [&](const std::string& exe, int n, const std::string& shot = "",
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::string> argv = {exe, "--resource", dir.string(), "--data", data, "--frames",
                                         std::to_string(n)};
        if (headless) argv.insert(argv.begin() + 1, {"--headless", "--report-frames"});
        if (!shot.empty()) argv.insert(argv.end(), {"--screenshot", shot});
        return run(argv, w, out, headless ? err : "", env);
    };
    // LOVE draws GAME_WARM + GAME_FRAMES frames, the last with GAME_SHOT's picture.
    auto peer = [&](int timed, const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::vector<std::pair<std::string, std::string>> all = {{"GAME_FRAMES", std::to_string(timed)},
                                                                {"XDG_DATA_HOME", (dir / "xdg").string()}};
        all.insert(all.end(), env.begin(), env.end());
        return run({"love", (dir / "love").string()}, w, out, "", all);
    };
    const std::string exe = vbench::vantrel_program(VANTREL_EXE);
    const char* base_env = std::getenv("VANTREL_BENCH_BASE");
    // GAMES_BASE_PRESENT=surface: the base (this build, when no other is
    // given) swaps the EGL window surface instead of X shared memory.
    const char* base_present = std::getenv("GAMES_BASE_PRESENT");
    const std::string base = base_env ? base_env : base_present ? exe : "";
    std::vector<std::pair<std::string, std::string>> base_vars;
    if (base_present) base_vars.push_back({"VANTREL_PRESENT", base_present});
    side o, b, p;
    // vantrel/LOVE frame time of each round on its own: the spread says how
    // far one round can be trusted on a loaded machine.
    std::vector<double> round_ratios, loads;
    for (int r = 0; r < reps; ++r) {
        loads.push_back(load_now());
        const outcome o1 = ours(exe, warm), o2 = ours(exe, warm + frames);
        if (o1.seconds > 0 && o2.seconds > 0) o.add(o1, o2, frames);
        if (!base.empty()) {
            const outcome b1 = ours(base, warm, "", base_vars), b2 = ours(base, warm + frames, "", base_vars);
            if (b1.seconds > 0 && b2.seconds > 0) b.add(b1, b2, frames);
        }
        const outcome p1 = peer(1), p2 = peer(1 + frames);
        std::remove(out.c_str());
        if (p1.seconds > 0 && p2.seconds > 0) {
            p.add(p1, p2, frames);
            if (o1.seconds > 0 && o2.seconds > 0) round_ratios.push_back(o.ms.back() / p.ms.back());
        }
    }
    const bool memory = std::string(w.kind) == "memory";
    char label[160];
    std::snprintf(label, sizeof label, "%s%s", w.what, headless ? " (ours headless)" : "");
    if (o.ms.empty()) {
        std::printf("%-52s vantrel did not finish\n", label);
        return;
    }
    const double ours_v = memory ? median(o.kb) / 1024 : median(o.ms);
    if (p.ms.empty()) {
        std::printf("%-52s vantrel %8.2f %s; LOVE could not run, no ratio\n", label, ours_v, memory ? "MB" : "ms");
        return;
    }
    const double peer_v = memory ? median(p.kb) / 1024 : median(p.ms);
    std::printf("%-52s vantrel %8.2f %s, LOVE %8.2f %s: vantrel/LOVE = %.2f (goal <= %s); load %.1f-%.1f\n", label,
                ours_v, memory ? "MB peak" : "ms/frame", peer_v, memory ? "MB peak" : "ms/frame", ours_v / peer_v,
                memory ? "1.0" : "0.8", *std::min_element(loads.begin(), loads.end()),
                *std::max_element(loads.begin(), loads.end()));
    if (!memory) {
        const double oc = median(o.cpu), ox = median(o.x), pc = median(p.cpu), px = median(p.x);
        std::printf("%-52s CPU ms/frame: vantrel %.2f + X server %.2f = %.2f, LOVE %.2f + X server %.2f = %.2f: "
                    "vantrel/LOVE = %.2f%s\n",
                    "", oc, ox, oc + ox, pc, px, pc + px, (oc + ox) / (pc + px), w.fps > 0 ? " (goal <= 1.0)" : "");
        if (!o.share.empty()) std::printf("%-52s ticks drawn %.0f%%\n", "", median(o.share) * 100);
    }
    if (!memory && round_ratios.size() > 1) {
        std::printf("%-52s rounds:", "");
        for (double r : round_ratios) std::printf(" %.2f", r);
        std::printf(" (ours %.1f-%.1f ms, LOVE %.1f-%.1f ms)\n", *std::min_element(o.ms.begin(), o.ms.end()),
                    *std::max_element(o.ms.begin(), o.ms.end()), *std::min_element(p.ms.begin(), p.ms.end()),
                    *std::max_element(p.ms.begin(), p.ms.end()));
    }
    if (!b.ms.empty()) {
        const double base_v = memory ? median(b.kb) / 1024 : median(b.ms);
        std::printf("%-52s (the base%s: %8.2f, base/LOVE = %.2f", "", base_present ? " presenting by EGL swaps" : "",
                    base_v, base_v / peer_v);
        if (!memory)
            std::printf("; CPU + X server %.2f ms/frame", median(b.cpu) + median(b.x));
        std::printf(")\n");
    }
    // The pictures: both engines' updates stop after `still`, a few frames
    // before the last, which each writes.
    const int still = warm + 5;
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
    ours(exe, still + 5, our_shot, frozen);
    auto peer_env = frozen;
    peer_env.push_back({"GAME_WARM", std::to_string(still + 4)});
    peer_env.push_back({"GAME_SHOT", peer_shot});
    peer(1, peer_env);
    std::remove(out.c_str());
    const double same = same_pixels(our_shot, peer_shot);
    if (same < 0) std::printf("%-52s picture: not compared (a side wrote none, or sizes differ)\n", "");
    else std::printf("%-52s picture: %.1f%% of the pixels within a step of LOVE's\n", "", same * 100);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("vantrel-games-" + std::to_string(getpid()));
    if (!make_folder(dir)) {
        std::printf("games: the game folder could not be written in %s\n", dir.c_str());
        return 1;
    }
    x_server x;
    if (!x.start()) {
        std::printf("games: Xvfb did not start; no workload runs\n");
        return 1;
    }
    g_x = &x;
    const int reps = std::max(1, std::atoi(std::getenv("GAMES_REPS") ? std::getenv("GAMES_REPS") : "3"));
    const char* only = std::getenv("GAMES_ONLY");
    const workload all[] = {
        {"images16", 10000, "10,000 sprites from 16 images, interleaved", 10},
        {"text", 2300, "2,300 text nodes, 300 changing a frame", 10},
        {"clips", 5000, "5,000 movie clips, 8 frames", 10},
        {"particles", 20, "20 emitters of 500 particles", 90},
        {"deep", 2000, "2,000 nested containers turning, 10k sprites", 10},
        {"memory", 100000, "100,000 rectangles drawn: peak memory", 10},
        {"rects", 10000, "10,000 moving rectangles (the bunnymark's)", 10},
        {"rects", 2000, "2,000 moving rectangles at 60 fps", 10, 60},
    };
    const char* cores = std::getenv("GAMES_CORES");
    std::printf("(medians of %d interleaved rounds, %s, both engines presenting to one Xvfb; %s)\n", reps,
                cores && std::string(cores) == "2" ? "2 cores (taskset -c 0,1, LP_NUM_THREADS=2)" : "all cores",
                std::getenv("GAMES_HEADLESS") ? "ours headless" : "both in a window");
    for (const workload& w : all)
        if (!only || std::string(only) == w.kind) compare(dir, w, reps);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
