// RGBA images to and from PNG files (libpng); rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG file's bytes of an image (the caller writes them where it likes:
// the program's files go through its one atomic write). False for a size the
// pixels do not fill or a failed encoding.
bool vh_png_encode(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png);
// False for a missing, damaged or oversized file.
bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);
