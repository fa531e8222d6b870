// Pictures the program writes (screenshots, the tests' stored pictures): the
// image is encoded by the host's PNG writer and the file written whole or not
// at all through the one atomic write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGBA rows top first; false when the pixels do not fill the size or the
// file cannot be written (an old file stays as it was).
bool zor_png_write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
