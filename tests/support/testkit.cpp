/*
 * Implements the shared test helpers: a temporary folder that lives as long as its object,
 * whole-file read and write, pinning fontconfig to the checkout's font list, and a pixel-by-pixel
 * RGBA comparison.
 */
#include "testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vtest {

temp_dir::temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl is then the created folder's name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, also when the folder is already
    // gone.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void pin_test_fonts() {
    const std::string conf = source_dir() + "/tests/support/fonts.conf";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    // Images of different sizes count every pixel of the larger one: 400 bytes against 256 gives
    // 100.
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() / 4 : b.size() / 4;
    size_t off = 0;
    // The i + 3 bound skips trailing bytes that do not make a whole pixel.
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        for (size_t c = 0; c < 4; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

}  // namespace vtest
