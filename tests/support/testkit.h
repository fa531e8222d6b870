// Shared helpers for the test programs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

// A fresh temporary folder, removed with everything in it on destruction.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

// Whole-file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Golden pictures: the count of pixels of two RGBA images of one size whose
// channels differ by more than `tolerance` in any channel. A picture matches
// when that count is at most a small number of edge pixels.
size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance);
// Points FONTCONFIG_FILE at tests/support/fonts.conf (DejaVu and WenQuanYi
// only), for this process and the programs it starts; call before the first
// font is looked up.
void pin_test_fonts();

// The opening of a game script that checks values: `check(name, got,
// expected)` writes a FAIL line and counts it in `failed` when they differ.
inline const char k_lua_check[] = R"(
local failed = 0
local function check(name, got, expected)
  if got ~= expected then failed = failed + 1
    io.write("FAIL " .. name .. ": got " .. tostring(got) .. ", expected " .. tostring(expected) .. "\n") end
end
)";

// The project's source folder (for fixtures) and build folder
// (tests/support/test_paths.cpp).
std::string source_dir();
std::string binary_dir();

}  // namespace vtest
