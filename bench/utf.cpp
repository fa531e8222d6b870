// UTF-8 to UTF-16 and back: the engine's converters against glibc's iconv,
// measured in the same run on the same mixed text (ASCII, Latin, CJK, emoji).
#include "benchkit.h"

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/zor_utf.h"

namespace {

// Code points from a seeded generator: half printable ASCII (0x20 to 0x7E), a fifth 0xC0 to 0x23F
// (2 UTF-8 bytes), a fifth 0x4E00 to 0x9DFF (3 bytes), and a tenth 0x1F300 to 0x1F5FF (4 bytes, a
// surrogate pair in UTF-16).
std::u32string mixed_points(size_t n) {
    std::mt19937 rng(424242);
    std::u32string s;
    s.reserve(n);
    while (s.size() < n) {
        uint32_t r = rng() % 10;
        if (r < 5) s.push_back(0x20 + rng() % 0x5F);
        else if (r < 7) s.push_back(0xC0 + rng() % 0x180);
        else if (r < 9) s.push_back(0x4E00 + rng() % 0x5000);
        else s.push_back(0x1F300 + rng() % 0x300);
    }
    return s;
}

// Converts one whole buffer and returns the count of bytes written; the first call, with all
// nulls, resets the converter's state so each timed run starts fresh.
size_t run_iconv(iconv_t cd, const char* in, size_t in_len, char* out, size_t out_len) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in);
    char* op = out;
    size_t ol = out_len;
    iconv(cd, &ip, &in_len, &op, &ol);
    return out_len - ol;
}

}  // namespace

int main() {
    const std::u32string pts = mixed_points(1 << 20);
    // Sized for the worst case of 4 UTF-8 bytes per point, with one spare.
    std::vector<char> utf8(pts.size() * 4 + 1);
    const int n8 = zor_utf32_to_utf8(pts.c_str(), (int)pts.size(), utf8.data());
    // At most 2 UTF-16 units per point, when every point is a surrogate pair.
    std::vector<zor_wchar> utf16(pts.size() * 2 + 1);
    const int n16 = zor_utf8_to_utf16(utf8.data(), n8, utf16.data());
    std::vector<zor_wchar> out16(utf16.size());
    std::vector<char> out8(utf8.size());

    // Naming UTF-16LE fixes the byte order, so iconv writes units with no byte order mark.
    iconv_t to16 = iconv_open("UTF-16LE", "UTF-8");
    iconv_t to8 = iconv_open("UTF-8", "UTF-16LE");
    if (to16 == (iconv_t)-1 || to8 == (iconv_t)-1) {
        std::printf("iconv cannot convert between UTF-8 and UTF-16LE here\n");
        return 1;
    }

    // Same output from both before timing anything.
    size_t peer16 = run_iconv(to16, utf8.data(), (size_t)n8, (char*)out16.data(), out16.size() * 2);
    // iconv counts bytes, so a matching result is twice n16, and every unit must be equal.
    if (peer16 != (size_t)n16 * 2 || std::char_traits<zor_wchar>::compare(out16.data(), utf16.data(), n16) != 0) {
        std::printf("utf8 -> utf16: outputs differ from iconv\n");
        return 1;
    }

    // Both directions are rated against the size of the UTF-8 text.
    const double mb = n8 / 1e6;
    double ours = vbench::best_seconds([&] {
        vbench::keep(zor_utf8_to_utf16(utf8.data(), n8, out16.data()));
    });
    double peer = vbench::best_seconds([&] {
        vbench::keep(run_iconv(to16, utf8.data(), (size_t)n8, (char*)out16.data(), out16.size() * 2));
    });
    vbench::report("utf8 -> utf16 (1M points)", ours, peer, "iconv", mb, "MB/s");

    ours = vbench::best_seconds([&] {
        vbench::keep(zor_utf16_to_utf8(utf16.data(), n16, out8.data()));
    });
    peer = vbench::best_seconds([&] {
        vbench::keep(run_iconv(to8, (const char*)utf16.data(), (size_t)n16 * 2, out8.data(), out8.size()));
    });
    vbench::report("utf16 -> utf8 (1M points)", ours, peer, "iconv", mb, "MB/s");

    // Counting pass plus conversion, the way the string classes call them.
    ours = vbench::best_seconds([&] {
        // A null output makes this the counting pass; the conversion then runs into out16.
        int need = zor_utf8_to_utf16(utf8.data(), n8, nullptr);
        vbench::keep(need);
        vbench::keep(zor_utf8_to_utf16(utf8.data(), n8, out16.data()));
    });
    peer = vbench::best_seconds([&] {
        vbench::keep(run_iconv(to16, utf8.data(), (size_t)n8, (char*)out16.data(), out16.size() * 2));
    });
    vbench::report("utf8 -> utf16 count+convert", ours, peer, "iconv", mb, "MB/s");

    iconv_close(to16);
    iconv_close(to8);
    return 0;
}
