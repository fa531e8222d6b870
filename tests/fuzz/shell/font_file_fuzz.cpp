// Font files a game registers are outside bytes: any file opens as a face or
// is refused, and every glyph loaded from it stays within a few em squares
// of the face's pixel size (a hostile unitsPerEm or outline must not make a
// bitmap thousands of pixels a side), never a crash or an over-read.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/vh_font.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& file() {
    static const std::string path = fuzz_folder("font") + "/face";
    return path;
}

bool write_all(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Stopped at exit, so that the leak check at the end sees fontconfig's
    // configuration given back.
    static const bool started = [] {
        const bool ok = vh_font_start();
        std::atexit([] { vh_font_stop(); });
        return ok;
    }();
    if (!started) std::abort();
    if (!write_all(file(), data, size)) std::abort();
    // 24 points at 96 dpi: 32 pixels to the em.
    vh_font_face* face = vh_font_open_file(file(), 24 * 64, 96);
    if (!face) return 0;
    const int limit = 4 * 32 + 64 + 2;
    (void)vh_font_line_height(face);
    (void)vh_font_ascender(face);
    (void)vh_font_metric_height(face);
    static const uint32_t points[] = {0, ' ', 'A', 'g', 'W', '~', 0xE9, 0x4E2D, 0x1F600, 0x10FFFF};
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t cp : points) {
            vh_glyph g;
            if (!vh_font_load_glyph(face, cp, pass == 1, g)) continue;
            if (g.width < 0 || g.rows < 0 || g.width > limit || g.rows > limit) std::abort();
            if (g.width > 0 && g.rows > 0) {
                // Every row is readable in full.
                unsigned sum = 0;
                for (int y = 0; y < g.rows; ++y) {
                    const uint8_t* row = g.row(y);
                    if (!row) std::abort();
                    for (int x = 0; x < g.width; ++x) sum += row[x];
                }
                if (sum == 0xFFFFFFFFu) std::abort();
            }
        }
    }
    vh_font_close(face);
    return 0;
}
