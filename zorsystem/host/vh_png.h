// RGBA images to and from PNG files (libpng); rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool vh_png_write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
// False for a missing, damaged or oversized file.
bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);
