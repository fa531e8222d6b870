// Fonts: a face name at a point size. The platform's font interface does the
// glyph work; the engine wraps each face it makes in a reference-counted pin,
// shares pins through the zor_font value, and keeps every pin in one
// process-wide cache so that equal requests reuse one pin. A pin only the
// cache holds ages out after 30 seconds of frame time. The service also keeps
// the default font (the platform's default face and size) and the current
// font, which new text styles start from. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/zor_font_interface.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"

struct zor_bitmap;
class zor_glyph_atlas;

class zor_font_pin_ref : public zor_object_ref {
public:
    zor_font_pin_ref(const zorcstringref& name, float size) : mname(name), msize(size) {}
    ~zor_font_pin_ref() override;
    const zorcstring& get_name() const { return mname; }
    float get_size() const { return msize; }
    float get_ttl() const { return mttl; }
    void set_ttl(float seconds) { mttl = seconds; }

    virtual float get_line_height() = 0;
    virtual int measure_text(const zorcstringref& text, zor_size& out) = 0;
    virtual int measure_char(zor_size& out) = 0;
    virtual int render_text(const zorcstringref& text, zor_size& content, zor_size& buffer_size, zor_buffer& out) = 0;
    virtual int render_text_color(const zorcstringref& text, uint32_t argb, zor_bitmap& out) = 0;

    static constexpr float time_to_live = 30.0f;

    // The glyphs of this face at this size, shared by every text drawn with
    // it; made on first use, gone with the pin.
    zor_glyph_atlas* get_glyph_atlas();

private:
    zorcstring mname;
    float msize;
    float mttl = time_to_live;
    zor_glyph_atlas* matlas = nullptr;
};

// A pin over a platform face handle.
class zor_font_sys_ref : public zor_font_pin_ref {
public:
    ~zor_font_sys_ref() override;
    const char* get_class_name() const override { return "zor_font_sys_ref"; }
    float get_line_height() override;
    int measure_text(const zorcstringref& text, zor_size& out) override;
    int measure_char(zor_size& out) override;
    int render_text(const zorcstringref& text, zor_size& content, zor_size& buffer_size, zor_buffer& out) override;
    int render_text_color(const zorcstringref& text, uint32_t argb, zor_bitmap& out) override;

    // A new pin (count 0) for a face the interface makes; null otherwise.
    static zor_font_sys_ref* create(const zorcstringref& name, float size);

private:
    zor_font_sys_ref(zor_font_interface* fonts, const zorcstringref& name, float size, zor_font_pin* handle)
        : zor_font_pin_ref(name, size), mpfonts(fonts), mphandle(handle) {}
    zor_font_interface* mpfonts;
    zor_font_pin* mphandle;
};

class zor_font : public zor_object_ref {
public:
    zor_font() {}
    explicit zor_font(zor_font_pin_ref* pin) : mppin(pin) {}
    zor_font(const zor_font& o) : zor_object_ref(o), mppin(o.mppin) {}
    zor_font& operator=(const zor_font& o);
    const char* get_class_name() const override { return "zor.font"; }

    bool operator==(const zor_font& o) const { return mppin.get() == o.mppin.get(); }
    bool operator!=(const zor_font& o) const { return !(*this == o); }

    bool is_valid() const { return bool(mppin); }
    zor_font_pin_ref* get_pin() const { return mppin.get(); }
    zorcstring get_name() const { return mppin ? mppin->get_name() : zorcstring(""); }
    float get_size() const { return mppin ? mppin->get_size() : 0.0f; }
    float get_line_height() const { return mppin ? mppin->get_line_height() : 0.0f; }
    bool name_equals(const zorcstringref& name) const;
    bool size_equals(float size) const;
    zor_size measure_text(const zorcstringref& text) const;
    int render_text_color(const zorcstringref& text, uint32_t argb, zor_bitmap& out) const;
    // Drops the held pin.
    void clear();

    // ---- the font service ----
    // 0, or -1 when the default face cannot be made (both fonts stay empty).
    static int setup(zor_font_interface* fonts);
    // Empties the default font, the current font and the cache, so that no
    // pin outlives the interface, and forgets the interface.
    static void shutdown();
    // The per-frame expiry with the elapsed (unscaled) seconds.
    static void update_cache(float seconds);
    // 0 with `out` holding the pin for (name, size); -1 (out unchanged) when
    // no face can be made.
    static int lookup(const zorcstringref& name, zor_font& out, float size);
    static zor_font get_font(const zorcstringref& name, float size);
    static int append_font(const zorcstringref& name, const zorcstringref& path);
    static int remove_font(const zorcstringref& name);
    static void set_current_by_default();
    static void set_current_font(const zor_font& font);
    static zor_font get_current_font();
    static zorcstring get_current_name();
    static float get_current_size();
    static zor_font get_default_font();
    static zor_font_interface* get_interface();
    // Pins the cache holds.
    static int get_cache_count();

private:
    zor_ref<zor_font_pin_ref> mppin;
};
