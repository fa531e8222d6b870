// What games draw, vantrel headless against LOVE 11.4 under xvfb-run (vsync
// off), the same Lua work on both sides (bench/games/init/init.ios and
// bench/games/love/main.lua):
//   10,000 sprites from 16 images interleaved, 2,300 text nodes of which 300
//   change every frame, 5,000 movie clips of an 8-frame animation, 20 particle
//   emitters of about 500 live particles, 2,000 nested containers turning with
//   5 sprites each, and the peak resident memory with 100,000 still
//   rectangles drawn.
// vantrel is timed as two runs of the program that stop after W and W + F
// ticks (`--frames`), the difference of their times over the difference of
// the frames the render thread drew (`--report-frames`): a headless tick may
// commit a frame the render thread never takes (the next one replaces it), so
// timing ticks would flatter ours. LOVE draws and presents once per update and
// times itself. Both per-frame times, over drawn frames and over ticks, are
// printed with the share of ticks drawn. Wall time and CPU time (every thread of
// the process; on a loaded machine the steadier of the two) are both printed.
// Both sides time the same steady work: each workload warms up for its own
// number of frames first (the particle emitters fill up over their 1 s
// lifespan, 60 of LOVE's 1/60 s updates and 63 of our 16 ms ticks, so both
// warm for 90 frames; timing from frame 10 would catch LOVE's systems
// about two thirds full on average while ours run full).
// The runs are interleaved (ours short, ours long, peer) and each
// ratio is the median of GAMES_REPS rounds (3), so that the noise of a
// shared machine falls on both sides alike; each round's own ratio is
// printed too.
// GAMES_ONLY=kind runs one workload; GAMES_CORES=2 pins both to two cores;
// GAMES_FRAMES=F sets the frames of our timed difference (240);
// VANTREL_BENCH_EXE=path runs another vantrel build; VANTREL_BENCH_BASE=path
// also runs a second build in the same rounds (before and after a change).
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
#include <string>
#include <vector>

#include "benchkit.h"
#include "kvo_writer.h"
#include "zorsystem/platform/zor_png_file.h"

namespace {

namespace fs = std::filesystem;

struct workload {
    const char* kind;
    int n;
    const char* what;
    int warm;  // frames before the timed ones, on both sides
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
    long peak_kb = 0;
};

// Runs argv with the workload in the environment; the wall time and the
// peak resident size of the child (-1 seconds when it failed).
outcome run(std::vector<std::string> argv, const workload& w, const std::string& out_file,
            const std::string& err_file = "") {
    if (const char* cores = std::getenv("GAMES_CORES"); cores && std::string(cores) == "2")
        argv.insert(argv.begin(), {"taskset", "-c", "0,1"});
    std::fflush(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("GAME_KIND", w.kind, 1);
        setenv("GAME_N", std::to_string(w.n).c_str(), 1);
        setenv("GAME_WARM", std::to_string(w.warm).c_str(), 1);
        setenv("GAME_FRAMES", "60", 1);
        setenv("GAME_OUT", out_file.c_str(), 1);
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

void compare(const fs::path& dir, const workload& w, int reps) {
    // Our frame time is the difference of two whole runs, so the start-up's
    // jitter (some 0.1 s on a loaded machine) is spread over these frames:
    // 60 frames of 8 ms let one round's ratio swing by half.
    const int warm = w.warm;
    const int frames = std::max(1, std::atoi(std::getenv("GAMES_FRAMES") ? std::getenv("GAMES_FRAMES") : "240"));
    const std::string out = "/tmp/vantrel-games-" + std::to_string(getpid()) + ".txt";
    const std::string err = "/tmp/vantrel-games-" + std::to_string(getpid()) + ".err";
    auto ours = [&](const std::string& exe, int n) {
        return run({exe, "--headless", "--resource", dir.string(), "--frames", std::to_string(n), "--report-frames"},
                   w, out, err);
    };
    // Milliseconds per drawn frame of the pair of runs (per tick when the
    // build does not report its frames), and the share of the F ticks drawn.
    auto per_frame = [&](const outcome& a, const outcome& b, double seconds, double* drawn_share) {
        const long drawn = a.drawn >= 0 && b.drawn > a.drawn ? b.drawn - a.drawn : -1;
        *drawn_share = drawn > 0 ? double(drawn) / frames : -1;
        return seconds * 1000 / double(drawn > 0 ? drawn : frames);
    };
    const std::string exe = vbench::vantrel_program(VANTREL_EXE);
    const char* base_env = std::getenv("VANTREL_BENCH_BASE");
    const std::string base = base_env ? base_env : "";
    std::vector<double> our_ms, peer_ms, our_kb, peer_kb, base_ms, base_kb, our_cpu, peer_cpu, base_cpu;
    std::vector<double> our_tick_ms, our_share, base_share;
    // vantrel/LOVE frame time of each round on its own: the spread says how
    // far one round can be trusted on a loaded machine.
    std::vector<double> round_ratios;
    for (int r = 0; r < reps; ++r) {
        const outcome a = ours(exe, warm), b = ours(exe, warm + frames);
        if (a.seconds > 0 && b.seconds > 0) {
            double share = -1;
            our_ms.push_back(per_frame(a, b, b.seconds - a.seconds, &share));
            our_cpu.push_back(per_frame(a, b, b.cpu_seconds - a.cpu_seconds, &share));
            our_tick_ms.push_back((b.seconds - a.seconds) * 1000 / frames);
            if (share > 0) our_share.push_back(share);
            our_kb.push_back(double(b.peak_kb));
        }
        if (!base.empty()) {
            const outcome c = ours(base, warm), d = ours(base, warm + frames);
            if (c.seconds > 0 && d.seconds > 0) {
                double share = -1;
                base_ms.push_back(per_frame(c, d, d.seconds - c.seconds, &share));
                base_cpu.push_back(per_frame(c, d, d.cpu_seconds - c.cpu_seconds, &share));
                if (share > 0) base_share.push_back(share);
                base_kb.push_back(double(d.peak_kb));
            }
        }
        std::remove(out.c_str());
        run({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "love", (dir / "love").string()}, w, out);
        std::ifstream in(out);
        std::string word1, word2, word3;
        double ms = -1, kb = 0, cpu = 0;
        if (in >> word1 >> ms >> word2 >> kb >> word3 >> cpu && word1 == "frame_ms") {
            peer_ms.push_back(ms);
            peer_kb.push_back(kb);
            peer_cpu.push_back(cpu);
            if (a.seconds > 0 && b.seconds > 0 && ms > 0) round_ratios.push_back(our_ms.back() / ms);
        }
        std::remove(out.c_str());
    }
    const bool memory = std::string(w.kind) == "memory";
    if (our_ms.empty()) {
        std::printf("%-44s vantrel did not finish\n", w.what);
        return;
    }
    const double ours_v = memory ? median(our_kb) / 1024 : median(our_ms);
    if (peer_ms.empty()) {
        std::printf("%-44s vantrel %8.2f %s; LOVE could not run, no ratio\n", w.what, ours_v, memory ? "MB" : "ms");
        return;
    }
    const double peer_v = memory ? median(peer_kb) / 1024 : median(peer_ms);
    std::printf("%-44s vantrel %8.2f %s, LOVE %8.2f %s: vantrel/LOVE = %.2f (goal <= %s)\n", w.what, ours_v,
                memory ? "MB peak" : "ms/frame", peer_v, memory ? "MB peak" : "ms/frame", ours_v / peer_v,
                memory ? "1.0" : "0.8");
    if (!memory)
        std::printf("%-44s CPU time: vantrel %8.2f ms/frame, LOVE %8.2f ms/frame: vantrel/LOVE = %.2f\n", "",
                    median(our_cpu), median(peer_cpu), median(our_cpu) / median(peer_cpu));
    if (!memory) {
        const double tick_v = median(our_tick_ms);
        std::printf("%-44s per tick: vantrel %8.2f ms, vantrel/LOVE = %.2f; ", "", tick_v, tick_v / peer_v);
        if (our_share.empty()) std::printf("drawn frames not reported (the ratios above are per tick)\n");
        else std::printf("ticks drawn %.0f%%\n", median(our_share) * 100);
    }
    if (!memory && round_ratios.size() > 1) {
        std::printf("%-44s rounds:", "");
        for (double r : round_ratios) std::printf(" %.2f", r);
        std::printf(" (ours %.1f-%.1f ms, LOVE %.1f-%.1f ms)\n", *std::min_element(our_ms.begin(), our_ms.end()),
                    *std::max_element(our_ms.begin(), our_ms.end()), *std::min_element(peer_ms.begin(), peer_ms.end()),
                    *std::max_element(peer_ms.begin(), peer_ms.end()));
    }
    if (!base_ms.empty()) {
        const double base_v = memory ? median(base_kb) / 1024 : median(base_ms);
        std::printf("%-44s (the build in VANTREL_BENCH_BASE: %8.2f, base/LOVE = %.2f", "", base_v, base_v / peer_v);
        if (!memory)
            std::printf("; CPU %8.2f ms/frame, base/LOVE = %.2f", median(base_cpu), median(base_cpu) / median(peer_cpu));
        if (!memory && !base_share.empty()) std::printf("; ticks drawn %.0f%%", median(base_share) * 100);
        std::printf(")\n");
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("vantrel-games-" + std::to_string(getpid()));
    if (!make_folder(dir)) {
        std::printf("games: the game folder could not be written in %s\n", dir.c_str());
        return 1;
    }
    const int reps = std::max(1, std::atoi(std::getenv("GAMES_REPS") ? std::getenv("GAMES_REPS") : "3"));
    const char* only = std::getenv("GAMES_ONLY");
    const workload all[] = {
        {"images16", 10000, "10,000 sprites from 16 images, interleaved", 10},
        {"text", 2300, "2,300 text nodes, 300 changing a frame", 10},
        {"clips", 5000, "5,000 movie clips, 8 frames", 10},
        {"particles", 20, "20 emitters of 500 particles", 90},
        {"deep", 2000, "2,000 nested containers turning, 10k sprites", 10},
        {"memory", 100000, "100,000 rectangles drawn: peak memory", 10},
    };
    std::printf("(medians of %d interleaved rounds; ours per frame drawn by the render thread)\n", reps);
    for (const workload& w : all)
        if (!only || std::string(only) == w.kind) compare(dir, w, reps);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
