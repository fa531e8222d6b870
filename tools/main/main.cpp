// Program entry: `vantrel --headless --resource DIR [--frames N]
// [--frame-ms MS] [--screenshot FILE.png] [--touch FRAME:PHASE:ID:X:Y ...]
// [--type FRAME:TEXT ...] [--key FRAME:backspace|enter ...]`
// runs the game of DIR without a window (feeding it the given touches and
// keyboard input) and
// exits with the script's status; without --headless the game runs in a window until it is closed (or for N frames); `vantrel --version`
// prints the engine's version.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zorsystem/src/zor_app_main.h"
#include "zorsystem/src/zor_runner.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vantrel --version\n"
                 "       vantrel --headless --resource DIR [--frames N] [--frame-ms MS] [--screenshot FILE.png]\n"
                 "                [--touch FRAME:start|moved|ended|cancelled:ID:X:Y ...]\n"
                 "                [--type FRAME:TEXT ...] [--key FRAME:backspace|enter ...]\n"
                 "       vantrel --resource DIR [--frames N] [--screenshot FILE.png]   (in a window)\n");
    return 2;
}

bool parse_int(const char* text, int* out) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < 0 || v > 100000000) return false;
    *out = int(v);
    return true;
}

bool parse_ms(const char* text, double* out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < 0 || v > 3600000) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    bool frames_given = false;
    zor_run_options options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vantrel %s\n", VANTREL_VERSION);
            return 0;
        } else if (std::strcmp(a, "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(a, "--resource") == 0 && has_value) {
            options.resource = argv[++i];
        } else if (std::strcmp(a, "--frames") == 0 && has_value) {
            if (!parse_int(argv[++i], &options.frames)) return usage();
            frames_given = true;
        } else if (std::strcmp(a, "--frame-ms") == 0 && has_value) {
            if (!parse_ms(argv[++i], &options.frame_ms)) return usage();
        } else if (std::strcmp(a, "--touch") == 0 && has_value) {
            zor_run_touch touch;
            if (!zor_parse_run_touch(argv[++i], &touch)) return usage();
            options.touches.push_back(touch);
        } else if ((std::strcmp(a, "--type") == 0 || std::strcmp(a, "--key") == 0) && has_value) {
            zor_run_key key;
            const bool typed = std::strcmp(a, "--type") == 0;
            if (!(typed ? zor_parse_run_text(argv[++i], &key) : zor_parse_run_key(argv[++i], &key))) return usage();
            options.keys.push_back(key);
        } else if (std::strcmp(a, "--screenshot") == 0 && has_value) {
            options.screenshot = argv[++i];
        } else {
            return usage();
        }
    }
    if (options.resource.empty()) return usage();
    if (headless) return zor_run_game(options);
    if (!frames_given) options.frames = 0;  // a window runs until it is closed
    return zor_run_window(options);
}
