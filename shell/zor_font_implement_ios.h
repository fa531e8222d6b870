// The font interface on Linux: font files that scripts register are opened
// with FreeType ("file faces"); any other name is looked up among the
// installed fonts through fontconfig ("system faces", with a fallback chain
// by character set). The glyph work lives in host/vh_font.
#pragma once

#include <cstdint>

#include "engine/core/zor_font_interface.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"

struct vh_font_face;

// The face object behind a pin handle.
class zor_font_pin_base {
public:
    virtual ~zor_font_pin_base() {}
    virtual zorcstring name() const = 0;
    virtual float size() const = 0;
    // Width and height in pixels; 0, or -1 on failure.
    virtual int measure(const zorcstringref& text, float& width, float& height) = 0;
    virtual int render(const zorcstringref& text, zor_size& text_size, zor_size& texture_size, zor_buffer& pixels) = 0;
    virtual int render_colored(const zorcstringref& text, uint32_t argb, zor_bitmap& bitmap) = 0;
};

// An installed face drawn at `size` pixels per em.
class zor_font_sys_pin : public zor_font_pin_base {
public:
    zor_font_sys_pin(const zorcstringref& name, float size, vh_font_face* face);
    ~zor_font_sys_pin() override;
    zorcstring name() const override { return mname; }
    float size() const override { return msize; }
    int measure(const zorcstringref& text, float& width, float& height) override;
    int render(const zorcstringref& text, zor_size& text_size, zor_size& texture_size, zor_buffer& pixels) override;
    int render_colored(const zorcstringref& text, uint32_t argb, zor_bitmap& bitmap) override;

private:
    // Straight-alpha RGBA of the text into a w x h buffer (rows w x 4 bytes).
    void draw(const zorcstringref& text, uint32_t argb, uint8_t* rgba, int w, int h);
    zorcstring mname;
    float msize;
    vh_font_face* mface;
};

// A registered font file rasterised with FreeType.
class zor_font_ft2_pin : public zor_font_pin_base {
public:
    zor_font_ft2_pin(const zorcstringref& name, const zorcstringref& path, float size, vh_font_face* face);
    ~zor_font_ft2_pin() override;
    zorcstring name() const override { return mname; }
    float size() const override { return msize; }
    int measure(const zorcstringref& text, float& width, float& height) override;
    int render(const zorcstringref& text, zor_size& text_size, zor_size& texture_size, zor_buffer& pixels) override;
    int render_colored(const zorcstringref& text, uint32_t argb, zor_bitmap& bitmap) override;

private:
    int fallback_width() const { return static_cast<int>(static_cast<unsigned>(msize) / 3); }
    vh_font_face* mface;
    zorcstring mpath;
    zorcstring mname;
    float msize;
};

class zor_font_implement_ios : public zor_font_interface {
public:
    // Starts FreeType (once per process, shared by every implementation).
    zor_font_implement_ios();
    ~zor_font_implement_ios() override;

    int is_valid() override { return mvalid ? 1 : 0; }
    int has_font(const zorcstringref& name) override;
    int append_font(const zorcstringref& name, const zorcstringref& path) override;
    int remove_font(const zorcstringref& name) override;
    zorcstring get_default_font_name() override { return zorcstring("Thonburi-Bold"); }
    float get_default_font_size() override { return 32.0f; }
    zor_font_pin* create_font(const zorcstringref& name, float size) override;
    void release_font(zor_font_pin* pin) override;
    int get_font_name(zor_font_pin* pin, zorcstring& out) override;
    int get_font_size(zor_font_pin* pin, float& out) override;
    int measure_text(zor_font_pin* pin, const zorcstringref& text, zor_size& out) override;
    int measure_char(zor_font_pin* pin, zor_size& out) override;
    int render_text(zor_font_pin* pin, const zorcstringref& text, zor_size& content_size, zor_size& buffer_size,
                    zor_buffer& out) override;
    int render_text_colored(zor_font_pin* pin, const zorcstringref& text, uint32_t argb, zor_bitmap& out) override;

    // The largest face size either kind is made at; larger requests are made
    // at this size.
    static constexpr float max_font_size = 512.0f;
    // Code points beyond this count of one text are neither measured nor drawn.
    static constexpr int max_text_points = 4096;

private:
    bool mvalid;
    // Face name -> font file (a virtual path) of the game's own fonts. Names
    // compare byte for byte.
    zor_table<zorcstring, zorcstring> mregistry{1024};
};
