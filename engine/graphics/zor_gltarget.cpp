/*
 * Makes a framebuffer that draws into level 0 of a texture, with a 16-bit depth renderbuffer of
 * the texture's storage size, and binds or unbinds it. create builds and checks the new objects
 * first. Only when they are complete does it release the earlier ones through destroy and keep the
 * handle, so a failed create leaves the previous target as it was.
 */
#include "engine/graphics/zor_gltarget.h"

#include "engine/graphics/zor_gl.h"

zor_gltarget_texture2d::~zor_gltarget_texture2d() { destroy(); }

void zor_gltarget_texture2d::destroy() {
    // Nothing is released until a create has succeeded; the reset to zero makes a second call do
    // nothing.
    if (!mready) return;
    if (msecond) zor_gl.DeleteRenderbuffers(1, &msecond);
    if (mdepth) zor_gl.DeleteRenderbuffers(1, &mdepth);
    if (mframebuffer) zor_gl.DeleteFramebuffers(1, &mframebuffer);
    msecond = mdepth = mframebuffer = 0;
    mtexture.clear();
    mready = 0;
}

int zor_gltarget_texture2d::create(const zor_texture& texture) {
    zor_texture2d* t = texture.get_texture2d();
    // What is drawn into has a texture of its own, never an atlas page.
    if (!t || !t->leave_atlas() || t->get_texture_count() < 1) return -1;
    const zor_size size = t->get_texture_size();
    const int w = static_cast<int>(size.w), h = static_cast<int>(size.h);
    if (w < 1 || h < 1) return -1;
    unsigned framebuffer = 0, depth = 0;
    zor_gl.GenFramebuffers(1, &framebuffer);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    zor_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->get_texture_name(0), 0);
    zor_gl.GenRenderbuffers(1, &depth);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, depth);
    zor_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    zor_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // The status is read before unbinding, because the check applies to the framebuffer that is
    // bound.
    const bool complete = zor_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        if (depth) zor_gl.DeleteRenderbuffers(1, &depth);
        if (framebuffer) zor_gl.DeleteFramebuffers(1, &framebuffer);
        return -1;
    }
    destroy();
    mtexture = texture;
    mframebuffer = framebuffer;
    mdepth = depth;
    mready = 1;
    return 0;
}

void zor_gltarget_texture2d::bind() {
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, mframebuffer);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, mdepth);
    zor_texture2d* t = mtexture.get_texture2d();
    if (!t) {
        // With no texture, a zero-sized viewport keeps draws from touching any pixel.
        zor_gl.Viewport(0, 0, 0, 0);
        return;
    }
    // The viewport covers the image size, not the storage size that the depth buffer was given.
    const zor_size image = t->get_image_size();
    zor_gl.Viewport(0, 0, static_cast<int>(image.w), static_cast<int>(image.h));
}

void zor_gltarget_texture2d::unbind() {
    zor_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    zor_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
}
