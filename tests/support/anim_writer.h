// Writers of the two frame-animation formats for tests, fuzz seeds and
// benchmarks: a description in, the file's bytes out. Also the stored RGBA "tex"
// file the fixtures embed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

using anim_bytes = std::vector<uint8_t>;

// A stored RGBA "tex" file: an iw x ih image in a tw x th texture.
anim_bytes rgba_tex_file(uint32_t iw, uint32_t ih, uint32_t tw, uint32_t th, const anim_bytes& pixels);
// The fixtures' texture: 16 x 16, quadrants red (0,0), green (8,0), blue
// (0,8), yellow (8,8), all opaque.
anim_bytes quadrant_tex_file();

struct sad_part {
    uint16_t image;
    int16_t x, y;
    uint8_t alpha = 255;
};
struct sad_action {
    uint16_t id;
    uint16_t interval;
    std::vector<std::vector<sad_part>> frames;
};
struct sad_image {
    uint16_t texture, x, y, w, h;
};
struct sad_desc {
    int16_t origin_x = 0, origin_y = 0;
    std::vector<anim_bytes> textures;
    std::vector<sad_image> images;
    std::vector<sad_action> actions;
    // Optional sections, written only when `tail` is set.
    bool tail = true;
    struct attr_entry {
        uint16_t action;
        std::vector<std::pair<uint8_t, uint8_t>> pairs;  // (frame, value)
    };
    struct fire_entry {
        uint16_t action;
        std::vector<std::vector<std::pair<int16_t, int16_t>>> frames;
    };
    struct rect_entry {
        uint16_t action;
        int16_t x, y, w, h;
    };
    std::vector<attr_entry> attributes;
    std::vector<fire_entry> firepoints;
    std::vector<rect_entry> rects;
};
anim_bytes write_sad(const sad_desc& desc);

struct anx_part {
    uint8_t texture;
    uint8_t alpha = 255;
    int16_t x, y, w, h;
    float quads[4][4][5];
};
struct anx_frame {
    std::vector<anx_part> parts;
    std::vector<int32_t> attributes;
    std::vector<std::pair<int16_t, int16_t>> firepoints;
    std::vector<std::vector<int16_t>> rects;  // x, y, w, h each
};
struct anx_action {
    uint16_t id, interval;
    int16_t action_rect[4];
    int16_t extra_rect[4];
    std::vector<anx_frame> frames;
};
struct anx_desc {
    std::vector<anim_bytes> textures;
    std::vector<anx_action> actions;
    uint32_t extra_data_offset = 0;  // added to D (bytes of padding before the textures)
};
anim_bytes write_anx(const anx_desc& desc);
// A part whose quads are the image rect (x, y, w, h) of a tw x th texture
// at (px, py), mirrored as the engine mirrors "sad" parts.
anx_part anx_rect_part(uint8_t texture, int16_t px, int16_t py, float ix, float iy, int16_t w, int16_t h, float tw,
                       float th, uint8_t alpha = 255);

// The fixtures: one 16 x 16 texture; action 1 (id 1) of 4 frames at 25 ms,
// frame i showing quadrant i (8 x 8) at (0, 0); action 2 (id 7) of 3 frames
// at 40 ms, each with two parts (quadrant j at (0, 0) and yellow at (8, 0),
// half transparent). The "sad" one has the origin (5, 7) (its file
// positions are shifted by it), attributes on frames 0 and 2 of action 1,
// two fire points on its frame 1 and the extra rect (1, 2, 3, 4).
sad_desc sad_fixture_desc();
anim_bytes sad_fixture();
anx_desc anx_fixture_desc();
anim_bytes anx_fixture();

void write_bytes(const std::string& path, const anim_bytes& bytes);

}  // namespace vtest
