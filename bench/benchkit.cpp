#include "benchkit.h"

#include "engine/graphics/zor_gl.h"

#include <algorithm>
#include <cstdlib>

namespace {

template <typename R, typename... A>
R (*stub_of(R (*)(A...)))(A...) {
    return [](A...) -> R { return R(); };
}
void GL_APIENTRY gen_textures(GLsizei n, GLuint* names) {
    static GLuint next = 1;
    for (GLsizei i = 0; i < n; ++i) names[i] = next++;
}
void GL_APIENTRY get_integer(GLenum pname, GLint* data) { *data = pname == GL_MAX_TEXTURE_SIZE ? 4096 : 0; }

}  // namespace

namespace vbench {

void stub_gl() {
#define ZOR_BENCH_STUB(ret, name, params) zor_gl.name = stub_of(zor_gl.name);
    ZOR_GL_FUNCTIONS(ZOR_BENCH_STUB)
#undef ZOR_BENCH_STUB
    zor_gl.GenTextures = gen_textures;
    zor_gl.GetIntegerv = get_integer;
}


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
    return exe && *exe ? exe : built;
}

}  // namespace vbench
