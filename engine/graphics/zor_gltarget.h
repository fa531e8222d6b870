// Render-to-texture: a framebuffer over a texture, for the GL work that runs
// at once in the main thread's context (filter passes, texture copies).
#pragma once

#include "engine/graphics/zor_texture.h"

class zor_gltarget {
public:
    virtual ~zor_gltarget() {}
    virtual void bind() = 0;
};

class zor_gltarget_texture2d : public zor_gltarget {
public:
    zor_gltarget_texture2d() {}
    ~zor_gltarget_texture2d() override;
    zor_gltarget_texture2d(const zor_gltarget_texture2d&) = delete;
    zor_gltarget_texture2d& operator=(const zor_gltarget_texture2d&) = delete;

    // Attaches the handle's texture (level 0; a picture in the image atlas
    // first moves to a texture of its own) and a depth buffer of its
    // texture size: 0, or -1 (nothing left allocated) for an empty handle, a
    // side below 1 or an incomplete framebuffer.
    int create(const zor_texture& texture);
    // Binds the framebuffer and sets the viewport to the image area.
    void bind() override;
    // Back to framebuffer 0.
    static void unbind();

    bool is_ready() const { return mready != 0; }
    const zor_texture& get_texture() const { return mtexture; }

private:
    void destroy();

    zor_texture mtexture;
    unsigned mframebuffer = 0;
    unsigned mdepth = 0;
    unsigned msecond = 0;
    unsigned char mready = 0;
};
