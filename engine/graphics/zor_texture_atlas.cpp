/*
 * Packs small pictures into shared page textures. place and place_rgb go through place_texels,
 * which asks allocate for a rectangle in the first page with room or in a new page, expands the
 * texels with a one-texel border (bordered), uploads them with TexSubImage2D and answers a place
 * holding the inner rectangle and its texture coordinates. release gives the bordered rectangle
 * back to the page's packer, and drop_if_empty may then delete the page. All of this shares one
 * process-wide atlas_state, and a place refers to its page by slot index, so slots never shift.
 */
#include "engine/graphics/zor_texture_atlas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture2d.h"

namespace {

// name stays 0 until new_page_texture succeeds; a retired page is skipped by allocate and deleted
// as soon as it is empty.
struct page {
    unsigned name = 0;
    zor_atlas_packer packer;
    bool retired = false;
    explicit page(int side) : packer(side, side) {}
};

// enabled only gates new placements; placed counts places handed out minus those released into a
// live page.
struct atlas_state {
    bool enabled = true;
    std::vector<std::unique_ptr<page>> pages;  // a deleted page leaves a null slot
    int placed = 0;
};

atlas_state& state() {
    // Never destroyed: textures may be released during static destruction.
    static auto* s = new atlas_state();
    return *s;
}

// Example: a GL maximum of 512 gives 512-texel pages; a maximum reported as 0 or less leaves
// page_side as it is.
int side_of_pages() {
    const int max_side = zor_glcapability::instance()->get_max_texture_size();
    return max_side > 0 ? std::min(zor_texture_atlas::page_side, max_side) : zor_texture_atlas::page_side;
}

// Clears up to 16 pending errors so the GetError check after an upload or read reports only that
// operation.
void drain_gl_errors() {
    for (int i = 0; i < 16 && zor_gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

unsigned bound_texture() {
    GLint bound = 0;
    zor_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return unsigned(bound);
}

// Allocates side x side RGBA storage without texels on the texture that zor_gl_new_texture2d
// leaves bound; on a GL error the name is deleted and 0 answered.
unsigned new_page_texture(int side) {
    drain_gl_errors();
    const unsigned name = zor_gl_new_texture2d();
    if (!name) return 0;
    zor_gl_tex_image(0, GL_RGBA, side, side, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (zor_gl.GetError() != GL_NO_ERROR) {
        zor_gl_delete_texture(name);
        return 0;
    }
    return name;
}

// Room for (w + 2) x (h + 2) texels: in a page that has it, else in a new page.
bool allocate(int w, int h, int& index, zor_atlas_rect& rect) {
    atlas_state& s = state();
    // First fit in slot order; the extra 2 on each side reserves the border texels.
    for (size_t i = 0; i < s.pages.size(); ++i) {
        page* p = s.pages[i].get();
        if (p && !p->retired && p->packer.allocate(w + 2, h + 2, rect)) {
            index = int(i);
            return true;
        }
    }
    const int side = side_of_pages();
    auto made = std::make_unique<page>(side);
    // A picture that cannot fit even an empty page fails before any GL texture is made.
    if (!made->packer.allocate(w + 2, h + 2, rect)) return false;
    made->name = new_page_texture(side);
    if (!made->name) return false;
    // Reuses the first slot a deleted page left null, so the page_index of places in other pages
    // stays valid.
    auto slot = std::find(s.pages.begin(), s.pages.end(), nullptr);
    if (slot == s.pages.end()) slot = s.pages.insert(s.pages.end(), nullptr);
    index = int(slot - s.pages.begin());
    *slot = std::move(made);
    return true;
}

// An empty page is deleted, except one that is kept for the next picture,
// so a game that loads and drops a picture every frame does not make and
// delete a page every frame.
void drop_if_empty(int index) {
    atlas_state& s = state();
    page* p = s.pages[size_t(index)].get();
    if (!p || !p->packer.empty()) return;
    // An empty live page survives unless another empty live page exists; a retired page is deleted
    // as soon as it is empty.
    if (!p->retired) {
        bool another_empty = false;
        for (size_t i = 0; i < s.pages.size(); ++i)
            if (int(i) != index && s.pages[i] && !s.pages[i]->retired && s.pages[i]->packer.empty()) another_empty = true;
        if (!another_empty) return;
    }
    zor_gl_delete_texture(p->name);
    s.pages[size_t(index)].reset();
}

// The texel at (x, y) of the bordered picture: the border repeats the edge.
template <int N>
void bordered(const uint8_t* src, int tw, int th, std::vector<uint8_t>& out) {
    const int bw = tw + 2, bh = th + 2;
    out.resize(size_t(bw) * size_t(bh) * 4);
    for (int y = 0; y < bh; ++y) {
        // Output row y reads source row y-1 clamped to 0..th-1, so the first and last rows repeat
        // the edge. Example with tw = 2: bw = 4 and x = 0,1,2,3 read columns 0,0,1,1.
        const int sy = std::min(std::max(y - 1, 0), th - 1);
        const uint8_t* row = src + size_t(sy) * size_t(tw) * N;
        uint8_t* o = &out[size_t(y) * size_t(bw) * 4];
        for (int x = 0; x < bw; ++x, o += 4) {
            const uint8_t* t = row + size_t(std::min(std::max(x - 1, 0), tw - 1)) * N;
            o[0] = t[0], o[1] = t[1], o[2] = t[2];
            o[3] = N == 4 ? t[3] : 255;
        }
    }
}

template <int N>
zor_atlas_place* place_texels(const uint8_t* texels, int tw, int th) {
    atlas_state& s = state();
    if (!s.enabled || !texels || tw < 1 || th < 1) return nullptr;
    if (tw > zor_texture_atlas::max_side || th > zor_texture_atlas::max_side) return nullptr;
    // allocate may bind a new page texture, so the caller's binding is restored on both the
    // failing and the succeeding path.
    const unsigned previous = bound_texture();
    int index = -1;
    zor_atlas_rect rect;
    if (!allocate(tw, th, index, rect)) {
        zor_gl_bind_texture2d(previous);
        return nullptr;
    }
    page* p = s.pages[size_t(index)].get();
    std::vector<uint8_t> pixels;
    bordered<N>(texels, tw, th, pixels);
    zor_gl_bind_texture2d(p->name);
    // Set here because this upload calls TexSubImage2D directly rather than going through
    // zor_gl_tex_image.
    zor_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    zor_gl.TexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, tw + 2, th + 2, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
    zor_gl_bind_texture2d(previous);
    auto* out = new zor_atlas_place();
    out->page = p->name;
    out->page_index = index;
    // Drops the border. Example: a packer rectangle at (10, 20) for a 30 x 40 picture in a 1024
    // page gives rect (11, 21, 30, 40), u0 = 11/1024 and su = 30/1024.
    out->rect = zor_atlas_rect{rect.x + 1, rect.y + 1, tw, th};
    const float side = float(p->packer.width());
    out->u0 = float(out->rect.x) / side;
    out->v0 = float(out->rect.y) / side;
    out->su = float(tw) / side;
    out->sv = float(th) / side;
    ++s.placed;
    return out;
}

}  // namespace

namespace zor_texture_atlas {

void set_enabled(bool on) { state().enabled = on; }
bool enabled() { return state().enabled; }

zor_atlas_place* place(const uint8_t* rgba, int tw, int th) { return place_texels<4>(rgba, tw, th); }
zor_atlas_place* place_rgb(const uint8_t* rgb, int tw, int th) { return place_texels<3>(rgb, tw, th); }

void release(zor_atlas_place* place) {
    if (!place) return;
    atlas_state& s = state();
    const int index = place->page_index;
    if (index >= 0 && size_t(index) < s.pages.size() && s.pages[size_t(index)]) {
        const zor_atlas_rect& r = place->rect;
        // Rebuilds the bordered rectangle that allocate reserved; a place whose page slot is empty
        // is only deleted and not counted.
        s.pages[size_t(index)]->packer.release(zor_atlas_rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2});
        --s.placed;
        drop_if_empty(index);
    }
    delete place;
}

bool read(const zor_atlas_place& place, uint8_t* rgba) {
    if (!rgba || !place.page) return false;
    drain_gl_errors();
    unsigned framebuffer = 0;
    // A temporary framebuffer with the page as its colour attachment lets ReadPixels read the
    // rectangle.
    zor_gl.GenFramebuffers(1, &framebuffer);
    if (!framebuffer) return false;
    GLint previous = 0;
    zor_gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, place.page, 0);
    const bool complete = zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        zor_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // Row 0 of a texture is the framebuffer's bottom row: rows come back
        // in the order they were uploaded.
        zor_gl.ReadPixels(place.rect.x, place.rect.y, place.rect.w, place.rect.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    // The caller's framebuffer is restored whether or not the read happened.
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, unsigned(previous));
    zor_gl.DeleteFramebuffers(1, &framebuffer);
    return complete && zor_gl.GetError() == GL_NO_ERROR;
}

int page_count() {
    int n = 0;
    for (const auto& p : state().pages) n += p ? 1 : 0;
    return n;
}

int placed_count() { return state().placed; }

void retire_pages() {
    atlas_state& s = state();
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (!s.pages[i]) continue;
        // Marking comes first so drop_if_empty deletes each page that is empty now, including the
        // one it would otherwise keep.
        s.pages[i]->retired = true;
        drop_if_empty(int(i));
    }
}

}  // namespace zor_texture_atlas
