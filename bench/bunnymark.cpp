// The bunnymark (bench/bunnymark): N filled 26 x 37 rectangles moved every
// tick by the same Lua update, vantrel headless against LOVE 11.4 under
// xvfb-run (vsync off). Frames are counted where they are drawn: vantrel's
// main thread may commit a frame the render thread never takes, so vantrel
// is timed as two runs of the program that stop after W and W + F presented
// frames (`--frames`), the difference over F; LOVE draws once per update and
// times its own steady frames. Also: the frame with no bunny moving against a bare GL loop drawing
// the same quads in one call, and 40,000 children added to and removed from
// one container against a plain pointer array.
// The textured bunnymark: the same with image nodes of one 26 x 37 PNG
// (bench/bunnymark/love/bunny.png), against LOVE drawing that image.
// Set BUNNY_QUICK=1 to run only N = 1,000 and 10,000, BUNNY_ONLY=still,
// BUNNY_ONLY=children or BUNNY_ONLY=textured for one part alone.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_shape.h"
#include "gl_harness.h"

namespace {

struct setting {
    int n;
    int group;
    bool still;
    bool two_cores;
    bool textured = false;
};

// Runs argv with the bunny settings in the environment; the frame time the
// game wrote, or -1. `seconds` receives the wall time of the run (-1 when it
// failed).
// Both engines keep what they write under a private folder of this run
// (`home`): never the user's own data and cache folders.
double run(std::vector<std::string> argv, const setting& s, double* seconds = nullptr) {
    const std::string out = "/tmp/vantrel-bunny-" + std::to_string(getpid()) + ".txt";
    const std::string home = "/tmp/vantrel-bunny-" + std::to_string(getpid()) + "-home";
    std::remove(out.c_str());
    if (s.two_cores) argv.insert(argv.begin(), {"taskset", "-c", "0,1"});
    const int frames = s.n >= 50000 ? 40 : 100;
    std::fflush(nullptr);  // the child must not print what the parent buffered
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("BUNNY_N", std::to_string(s.n).c_str(), 1);
        setenv("BUNNY_GROUP", std::to_string(s.group).c_str(), 1);
        setenv("BUNNY_STILL", s.still ? "1" : "0", 1);
        setenv("BUNNY_WARM", "20", 1);
        // Timed by the caller: the game runs until `--frames` stops it.
        setenv("BUNNY_FRAMES", seconds ? "1000000000" : std::to_string(frames).c_str(), 1);
        setenv("BUNNY_OUT", out.c_str(), 1);
        setenv("BUNNY_TEXTURED", s.textured ? "1" : "0", 1);
        setenv("XDG_DATA_HOME", (home + "/xdg-data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/xdg-cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/xdg-config").c_str(), 1);
        if (std::getenv("BUNNY_QUIET")) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    if (seconds)
        *seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0
                       ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                       : -1;
    std::ifstream in(out);
    std::string word;
    double ms = -1;
    if (in >> word >> ms && word == "frame_ms") {
        std::remove(out.c_str());
        return ms;
    }
    return -1;
}

// Milliseconds per drawn frame: runs of 20 and 20 + F presented frames.
double run_vantrel(const setting& s) {
    const int warm = 20, frames = s.n >= 50000 ? 40 : 100;
    double a = -1, b = -1;
    const std::string data = "/tmp/vantrel-bunny-" + std::to_string(getpid()) + "-home/run";
    for (auto [count, seconds] : {std::pair{warm, &a}, std::pair{warm + frames, &b}})
        run({vbench::vantrel_program(VANTREL_EXE), "--headless", "--data", data, "--resource", BUNNY_DIR, "--frames",
             std::to_string(count)},
            s, seconds);
    return a > 0 && b > 0 ? (b - a) * 1000 / frames : -1;
}

double run_love(const setting& s) {
    return run({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "love", std::string(BUNNY_DIR) + "/love"}, s);
}

void compare(const char* what, const setting& s) {
    const double ours = run_vantrel(s);
    const double peer = run_love(s);
    if (ours < 0) {
        std::printf("%-44s vantrel did not finish\n", what);
        return;
    }
    if (peer < 0) {
        std::printf("%-44s vantrel %.2f ms/frame; LOVE could not run, no ratio\n", what, ours);
        return;
    }
    std::printf("%-44s vantrel %8.2f ms, LOVE %8.2f ms: vantrel/LOVE = %.2f (goal <= 0.8)\n", what, ours, peer,
                ours / peer);
}

// The bare loop: the same N still quads from one vertex array, one draw call
// a frame (or one per chunk_quads, each flushed), finished like the headless
// program's frames.
double bare_gl_ms(int n, int chunk_quads) {
    vtest::gl_harness gl;
    if (!gl.ok()) return -1;
    zor_camera camera;
    camera.set_screen_size(960, 640);
    const zor_matrix4f view(camera.get_projection_matrix(), camera.get_view_matrix());
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = (seed * 1103515245u + 12345u) % 2147483648u;
        return float(seed) / 2147483648.0f;
    };
    for (int i = 0; i < n && i < 16000; ++i) {
        const float x = rnd() * 934, y = rnd() * 603;
        const float r = rnd(), g = rnd(), b = rnd();
        const float xs[4] = {x, x + 26, x + 26, x}, ys[4] = {y, y, y + 37, y + 37};
        for (int k = 0; k < 4; ++k) {
            const float p[8] = {xs[k], ys[k], 0, 1, r, g, b, 1};
            vertices.insert(vertices.end(), p, p + 8);
        }
        const uint16_t base = uint16_t(i * 4);
        const uint16_t q[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                               uint16_t(base + 3)};
        indices.insert(indices.end(), q, q + 6);
    }
    const char* vs =
        "attribute vec4 position;attribute vec4 color;uniform mat4 m;varying vec4 c;"
        "void main(){gl_Position=m*position;c=color;}";
    const char* fs = "precision lowp float;varying vec4 c;void main(){gl_FragColor=c;}";
    double ms = -1;
    gl.on_render([&] {
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        glUseProgram(p);
        const GLint pos = glGetAttribLocation(p, "position"), col = glGetAttribLocation(p, "color");
        glUniformMatrix4fv(glGetUniformLocation(p, "m"), 1, GL_FALSE, view.data());
        glEnableVertexAttribArray(GLuint(pos));
        glEnableVertexAttribArray(GLuint(col));
        glVertexAttribPointer(GLuint(pos), 4, GL_FLOAT, GL_FALSE, 32, vertices.data());
        glVertexAttribPointer(GLuint(col), 4, GL_FLOAT, GL_FALSE, 32, vertices.data() + 4);
        // Every bunny is opaque: the ideal loop does not blend.
        glDisable(GL_BLEND);
        auto frame = [&] {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            const size_t step = chunk_quads > 0 ? size_t(chunk_quads) * 6 : indices.size();
            for (size_t at = 0; at < indices.size(); at += step) {
                glDrawElements(GL_TRIANGLES, GLsizei(std::min(step, indices.size() - at)), GL_UNSIGNED_SHORT,
                               indices.data() + at);
                if (chunk_quads > 0) glFlush();
            }
            glFinish();
        };
        for (int i = 0; i < 20; ++i) frame();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) frame();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 100;
        glDeleteProgram(p);
        glDeleteShader(v);
        glDeleteShader(f);
        zor_gl_reset_context_cache();
    });
    return ms;
}

// 40,000 rectangles appended to one container, then removed (half from the
// front, half from the back), against the same on a plain pointer array.
void children_come_and_go() {
    constexpr int n = 40000;
    std::vector<zor_drawable_rectangle*> nodes;
    std::vector<zor_ref<zor_drawable_rectangle>> held;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(new zor_drawable_rectangle(zor_spot{float(i % 900), float(i % 600), 0},
                                                   zor_rect{0, 0, 0, 26, 37, 0}, 0, 0xffffffffu));
        held.emplace_back(nodes.back());
    }
    const zor_ref<zor_drawable_container> c(new zor_drawable_container());
    const double ours = vbench::best_seconds(
        [&] {
            for (auto* r : nodes) c->append_child(r);
            for (int i = 0; i < n / 2; ++i) c->remove_child(nodes[size_t(i)]);
            for (int i = n - 1; i >= n / 2; --i) c->remove_child(nodes[size_t(i)]);
        },
        3);
    std::vector<zor_drawable_rectangle*> plain;
    const double peer = vbench::best_seconds(
        [&] {
            for (auto* r : nodes) plain.push_back(r);
            for (int i = 0; i < n / 2; ++i) plain.erase(std::find(plain.begin(), plain.end(), nodes[size_t(i)]));
            for (int i = n - 1; i >= n / 2; --i)
                plain.erase(std::find(plain.rbegin(), plain.rend(), nodes[size_t(i)]).base() - 1);
        },
        3);
    std::printf("%-44s %.4f s (goal under 0.1 s); plain std::vector %.4f s: ratio %.2f\n",
                "40,000 children added and removed", ours, peer, ours / peer);
}

void still_frame() {
    const double still = run_vantrel(setting{10000, 0, true, false});
    const double bare = bare_gl_ms(10000, 0);
    const double flushed = bare_gl_ms(10000, 2048);
    std::printf("%-44s vantrel %8.2f ms, bare GL loop %8.2f ms: ratio %.2f (goal <= 1.2)\n",
                "N=10000, nothing moving", still, bare, bare > 0 ? still / bare : 0.0);
    std::printf("%-44s bare GL loop flushing every 2048 quads %8.2f ms: ratio %.2f\n", "", flushed,
                flushed > 0 ? still / flushed : 0.0);
}

}  // namespace

int main() {
    const bool quick = std::getenv("BUNNY_QUICK") != nullptr;
    const char* only = std::getenv("BUNNY_ONLY");  // "still" or "children": that part alone
    if (only && std::string(only) == "still") {
        still_frame();
        return 0;
    }
    if (only && std::string(only) == "children") {
        children_come_and_go();
        return 0;
    }
    std::vector<int> counts = {1000, 10000};
    if (!quick) counts.push_back(50000);
    const bool textured_only = only && std::string(only) == "textured";
    for (int n : counts) {
        char what[80];
        std::snprintf(what, sizeof what, "textured bunnymark N=%d one container", n);
        setting s{n, 0, false, false};
        s.textured = true;
        compare(what, s);
    }
    if (textured_only) return 0;
    for (int n : counts) {
        for (int group : {0, 100}) {
            char what[80];
            std::snprintf(what, sizeof what, "bunnymark N=%d %s", n, group ? "groups of 100" : "one container");
            compare(what, setting{n, group, false, false});
        }
    }
    compare("bunnymark N=10000 one container, 2 cores", setting{10000, 0, false, true});
    still_frame();
    children_come_and_go();
    return 0;
}
