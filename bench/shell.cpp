// The shell's two hot roads. Frames per second of the whole headless pipeline
// (record on the main thread, commit, execute and present on the GL render
// thread) against the same frames recorded and drawn on one thread; and the
// file implementation's load_file and map_file against a bare read() and
// mmap() of the same file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glprogram.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_render_implement_ios.h"

namespace {

// 1500 sprites are drawn in each of the 60 frames of one timed run.
constexpr int kSprites = 1500;
constexpr int kFrames = 60;
// Two triangles over the four corners of a quad.
uint16_t g_quad[6] = {0, 1, 2, 2, 3, 0};

struct sprite {
    zor_vertex v[4];
    zor_matrix4f world;
};

// Reads one byte in every 64. For the 16 MiB file that is 262,144 bytes, enough to touch every
// page.
uint64_t sum(const uint8_t* p, size_t n) {
    uint64_t s = 0;
    for (size_t i = 0; i < n; i += 64) s += p[i];
    return s;
}

void bench_pipeline() {
    zor_render_options o;
    o.width = 960;
    o.height = 640;
    zor_render_implement_ios render(o);
    // create_window returns 1 on success; anything else skips the pipeline benchmark.
    if (render.create_window() != 1) {
        std::printf("shell: no GL (%s)\n", render.error().c_str());
        return;
    }
    zor_glprogram_selector::create();
    zor_ref<zor_texture_bitmap> texture(zor_texture_bitmap::create(zor_size{8, 8, 0}, 2));
    std::vector<uint8_t> px(8 * 8 * 4, 200);
    zor_gl.BindTexture(GL_TEXTURE_2D, texture->get_texture_name(0));
    // Fills the 8 x 8 texture with 256 bytes, all 200.
    zor_gl_tex_image(0, GL_RGBA, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    zor_gl.Flush();

    zor_camera camera;
    camera.set_screen_size(960, 640);
    const zor_matrix4f view(camera.get_projection_matrix(), camera.get_view_matrix());
    std::vector<sprite> sprites(kSprites);
    for (int i = 0; i < kSprites; ++i) {
        sprite& s = sprites[size_t(i)];
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        const float xs[4] = {0, 24, 24, 0}, ys[4] = {0, 0, 24, 24};
        for (int k = 0; k < 4; ++k) s.v[k] = zor_vertex{xs[k], ys[k], 0, us[k], vs[k], 1, 1, 1, 1};
        // Keeps each 24-pixel quad on the 960 x 640 screen. The largest x is 929 + 24 = 953, and
        // the largest y is 609 + 24 = 633.
        s.world = zor_matrix4f::make_translate(float((i * 7) % 930), float((i * 13) % 610), 0);
    }
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    const zor_vindices indices(g_quad, 6);
    // Records one frame into either renderer: a clear, then 1500 textured draws.
    auto record = [&](zor_render_interface& r) {
        r.clear(zor_color4f(0, 0, 0, 1));
        for (sprite& s : sprites)
            r.draw_alone_texture(view, s.world, blend, zor_vertices(s.v, 4), indices, texture.get(), plain, 1);
    };

    // Ours: each frame is recorded while the render thread draws the one
    // before; it is committed once that one was shown, as a display-paced
    // main thread would, so no frame is dropped.
    int64_t presented = 0;
    // Frame f is committed only once frame before + f has been presented, so at most one committed
    // frame waits. For f = 0 that wait is already met.
    auto ours = [&] {
        const int64_t before = render.presented_count();
        for (int f = 0; f < kFrames; ++f) {
            record(render);
            render.wait_presented(before + f, 10000);
            render.commit_frame();
        }
        // Drains the render thread, then waits for the 60th frame. presented can be lower than
        // kFrames if a wait times out.
        render.wait_idle(10000);
        render.wait_presented(before + kFrames, 10000);
        presented = render.presented_count() - before;
    };

    // Peer: the same lists recorded and executed on the main thread into a
    // framebuffer of the same size, finished each frame as the render thread does.
    GLuint fbo = 0, rbo = 0;
    // An offscreen 960 x 640 RGBA8 target lets the one-thread peer draw as many pixels as the
    // window.
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 960, 640);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo);
    zor_gl_forget_bindings();
    zor_render_implement_ios recorder(o);  // records only: its thread is never started
    auto peer = [&] {
        for (int f = 0; f < kFrames; ++f) {
            record(recorder);
            zor_glcommand_list* list = recorder.recording();
            // The same list is run on the main thread, then glFinish waits for the GPU so each
            // frame's work is counted before the list is cleared.
            list->execute(zor_size{960, 640, 0}, fbo, rbo, 0);
            glFinish();
            list->clear();
        }
    };

    // Untimed warm-up runs of both paths.
    ours();
    peer();
    const double t_ours = vbench::best_seconds(ours, 5);
    // presented comes from the last timed run; a floor of 1 avoids dividing by zero when nothing
    // was shown.
    const int64_t shown = presented > 0 ? presented : 1;
    const double t_peer = vbench::best_seconds(peer, 5);
    vbench::report("headless frame, 1500 sprites (per shown frame)", t_ours / double(shown), t_peer / kFrames,
                   "one thread");
    std::printf("%-40s pipeline showed %lld of %d frames: %.1f fps, one thread %.1f fps\n", "",
                static_cast<long long>(presented), kFrames, double(presented) / t_ours, kFrames / t_peer);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rbo);
    // The render thread is stopped before the texture and programs it may use are freed.
    render.stop();
    texture.reset();  // its GL texture goes before the programs
    zor_glprogram_selector::destroy();
}

void bench_files() {
    // mkdtemp fills in the XXXXXX of base in place.
    char base[] = "/tmp/vantrel-bench-XXXXXX";
    if (!mkdtemp(base)) return;
    zor_file_roots roots;
    roots.resource = std::string(base) + "/res";
    roots.data_home = std::string(base) + "/data";
    roots.cache_home = std::string(base) + "/cache";
    zor_file_implement_ios files(roots);
    const size_t size = 16u << 20;
    std::vector<uint8_t> bytes(size);
    // i * 31 truncated to a byte, so the pattern repeats every 256 bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31);
    zor_buffer data(bytes.data(), int32_t(size));
    // Saved through its virtual path; native_path gives the real file the bare read and mmap paths
    // open.
    files.save_file("/document/big.bin", data);
    const std::string native = files.native_path("/document/big.bin");

    uint64_t a = 0, b = 0;
    const double t_load = vbench::best_seconds([&] {
        zor_buffer out;
        files.load_file("/document/big.bin", out);
        // The sums go into a and b, which are kept at the end so the reads are not dead code.
        a += sum(out.get_data(), size_t(out.get_size()));
    }, 10);
    const double t_read = vbench::best_seconds([&] {
        int fd = open(native.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        uint8_t* p = static_cast<uint8_t*>(std::malloc(size_t(st.st_size)));
        size_t got = 0;
        // Loops over short reads until the whole st_size is in memory.
        while (got < size_t(st.st_size)) {
            ssize_t r = read(fd, p + got, size_t(st.st_size) - got);
            if (r <= 0) break;
            got += size_t(r);
        }
        close(fd);
        b += sum(p, got);
        std::free(p);
    }, 10);
    // Reported against 16 MiB of data.
    vbench::report("load_file 16 MiB", t_load, t_read, "read()", double(size) / 1048576.0, "MiB");

    const double t_map = vbench::best_seconds([&] {
        zor_buffer out;
        files.map_file(out, "/document/big.bin");
        a += sum(out.get_data(), size_t(out.get_size()));
    }, 10);
    const double t_mmap = vbench::best_seconds([&] {
        int fd = open(native.c_str(), O_RDONLY);
        struct stat st;
        fstat(fd, &st);
        // A private, read-only mapping; sum then faults in every page.
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        b += sum(static_cast<uint8_t*>(p), size_t(st.st_size));
        munmap(p, size_t(st.st_size));
        close(fd);
    }, 10);
    vbench::report("map_file 16 MiB", t_map, t_mmap, "mmap()", double(size) / 1048576.0, "MiB");
    vbench::keep(a);
    vbench::keep(b);
    std::error_code ec;
    // The error_code overload reports failures in ec instead of throwing.
    std::filesystem::remove_all(base, ec);
}

}  // namespace

int main() {
    bench_files();
    bench_pipeline();
    return 0;
}
