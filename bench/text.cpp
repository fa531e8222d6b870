// Text objects: making a new one (a cache miss: measure, pack, render and
// upload the atlas, lay out the quads) for 1,000 different 20-character
// strings, against SDL2_ttf rendering the same strings with the same face
// and size to a surface and uploading it as a texture; and 1,000,000 cache
// hits on existing text objects against std::unordered_map lookups of the
// same texts. Both on Mesa, headless, in the same run.
#include <SDL_ttf.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_textual_object.h"
#include "gl_harness.h"
#include "shell/zor_font_implement_ios.h"

namespace {
const char* const k_face_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int k_strings = 1000;
constexpr int k_size = 24;
}  // namespace

int main() {
    vtest::gl_harness gl;
    if (!gl.ok()) {
        std::printf("text: no GL (%s)\n", gl.error().c_str());
        return 1;
    }
    zor_glprogram_selector::create();
    zor_font_implement_ios fonts;
    zor_font::setup(&fonts);
    const zor_font font = zor_font::get_font("DejaVu Sans", k_size);
    if (!font.is_valid() || TTF_Init() != 0) {
        std::printf("text: no face\n");
        return 1;
    }
    TTF_Font* peer = TTF_OpenFont(k_face_file, k_size);
    if (!peer) {
        std::printf("text: SDL2_ttf cannot open %s\n", k_face_file);
        return 1;
    }
    const zor_textual_style style(font, 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0, zor_size{0, 0, 0},
                                  0);
    std::vector<std::string> texts;
    for (int i = 0; i < k_strings; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Text %05d: wxyzQRST", i);  // 20 characters
        texts.push_back(buf);
    }

    // Cache misses: each round makes every object anew, then lets them go.
    std::vector<zor_ref<zor_textual_object>> held(texts.size());
    const double ours_make = vbench::best_seconds(
        [&] {
            for (size_t i = 0; i < texts.size(); ++i)
                held[i].reset(zor_textual_object::find_or_create(style, texts[i].c_str()));
            zor_gl.Finish();
            for (zor_ref<zor_textual_object>& o : held) o.reset();
        },
        3);
    const double peer_make = vbench::best_seconds(
        [&] {
            std::vector<GLuint> names(texts.size());
            glGenTextures(GLsizei(names.size()), names.data());
            for (size_t i = 0; i < texts.size(); ++i) {
                SDL_Surface* s = TTF_RenderUTF8_Blended(peer, texts[i].c_str(), SDL_Color{255, 255, 255, 255});
                if (!s) continue;
                glBindTexture(GL_TEXTURE_2D, names[i]);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s->pitch / 4, s->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, s->pixels);
                SDL_FreeSurface(s);
            }
            glFinish();
            glDeleteTextures(GLsizei(names.size()), names.data());
        },
        3);
    vbench::report("new text object (1,000 strings of 20 characters)", ours_make, peer_make,
                   "SDL2_ttf render + texture upload", k_strings, "texts");

    // Cache hits on objects that stay alive.
    for (size_t i = 0; i < texts.size(); ++i)
        held[i].reset(zor_textual_object::find_or_create(style, texts[i].c_str()));
    std::unordered_map<std::string, zor_textual_object*> map;
    for (size_t i = 0; i < texts.size(); ++i) map.emplace(texts[i], held[i].get());
    std::vector<zorcstring> keys;
    for (const std::string& t : texts) keys.emplace_back(t.c_str());
    constexpr int k_lookups = 1000000;
    const double ours_hit = vbench::best_seconds([&] {
        for (int i = 0; i < k_lookups; ++i)
            vbench::keep(zor_textual_object::find_or_create(style, keys[size_t(i % k_strings)]));
    });
    const double peer_hit = vbench::best_seconds([&] {
        for (int i = 0; i < k_lookups; ++i) vbench::keep(map.find(texts[size_t(i % k_strings)])->second);
    });
    vbench::report("text object cache hit", ours_hit, peer_hit, "std::unordered_map<std::string> lookup", k_lookups,
                   "lookups");
    held.clear();

    TTF_CloseFont(peer);
    TTF_Quit();
    zor_font::shutdown();
    zor_glprogram_selector::destroy();
    return 0;
}
