/*
 * Runs the font service on the platform's font interface through one lazily created process-wide
 * state holding the interface, the default and current fonts, and a list of reference-counted
 * pins. lookup serves a (name, size) request from that list, or creates a platform face and
 * appends a new pin. update_cache ages pins that only the list still holds and drops them once
 * their time runs out. setup must come first to store the interface and make the default font;
 * shutdown clears every pin while the interface still exists, then resets the state.
 */
#include "engine/graphics/zor_font.h"

#include "engine/core/zor_state.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_glyph_atlas.h"

namespace {

// The service's interface, its default and current fonts and the cache of
// pins; shutdown empties it and puts it back as new. Made in a function and
// never destroyed, so that nothing of the service runs before main or after
// the cache has been emptied at shutdown.
struct font_state {
    zor_font_interface* fonts = nullptr;
    zor_font default_font;
    zor_font current_font;
    // One reference on each pin; new pins go at the tail.
    zor_list<zor_ref<zor_font_pin_ref>> cache;
};
font_state& state() {
    static auto* s = new font_state();
    return *s;
}
zor_font& default_font() { return state().default_font; }
zor_font& current_font() { return state().current_font; }
zor_list<zor_ref<zor_font_pin_ref>>& cache() { return state().cache; }

// Sizes within 0.01 count as equal: 12.004 matches 12, but 12.02 does not.
bool sizes_close(float a, float b) {
    const double d = static_cast<double>(a) - static_cast<double>(b);
    return d >= -0.01 && d <= 0.01;
}

}  // namespace

// ---- pins ----------------------------------------------------------------------------------

zor_font_pin_ref::~zor_font_pin_ref() { delete matlas; }

// The atlas is made on first request and deleted with the pin.
zor_glyph_atlas* zor_font_pin_ref::get_glyph_atlas() {
    if (!matlas) matlas = new zor_glyph_atlas(this);
    return matlas;
}

zor_font_sys_ref::~zor_font_sys_ref() {
    if (mpfonts) mpfonts->release_font(mphandle);
}

// Returns null when no interface was set up or the interface makes no face; the new pin has no
// reference until a zor_font or the cache takes it.
zor_font_sys_ref* zor_font_sys_ref::create(const zorcstringref& name, float size) {
    if (!state().fonts) return nullptr;
    zor_font_pin* handle = state().fonts->create_font(name, size);
    if (!handle) return nullptr;
    return new zor_font_sys_ref(state().fonts, name, size, handle);
}

// The line height is the measured height of "H", and 0 when measuring fails.
float zor_font_sys_ref::get_line_height() {
    zor_size s;
    if (mpfonts->measure_text(mphandle, zorcstringref("H"), s) != 0) return 0.0f;
    return s.h;
}

int zor_font_sys_ref::measure_text(const zorcstringref& text, zor_size& out) {
    return mpfonts->measure_text(mphandle, text, out);
}

int zor_font_sys_ref::measure_char(zor_size& out) { return mpfonts->measure_char(mphandle, out); }

int zor_font_sys_ref::render_text(const zorcstringref& text, zor_size& content, zor_size& buffer_size,
                                  zor_buffer& out) {
    return mpfonts->render_text(mphandle, text, content, buffer_size, out);
}

int zor_font_sys_ref::render_text_color(const zorcstringref& text, uint32_t argb, zor_bitmap& out) {
    return mpfonts->render_text_colored(mphandle, text, argb, out);
}

// ---- the value -----------------------------------------------------------------------------

zor_font& zor_font::operator=(const zor_font& o) {
    // The font's own count is not copied: only the pin it shares.
    mppin = o.mppin;
    return *this;
}

void zor_font::clear() { mppin.reset(); }

// Lengths are compared first, so two empty names match without a byte compare, and a font with no
// pin matches nothing.
bool zor_font::name_equals(const zorcstringref& name) const {
    if (!mppin) return false;
    const zorcstring& own = mppin->get_name();
    return own.get_length() == name.get_length() &&
           (own.get_length() == 0 || zor_mem_compare(own.get_data(), name.get_data(), own.get_length()) == 0);
}

bool zor_font::size_equals(float size) const { return mppin && sizes_close(mppin->get_size(), size); }

zor_size zor_font::measure_text(const zorcstringref& text) const {
    zor_size s{0, 0, 0};
    if (mppin) mppin->measure_text(text, s);
    return s;
}

int zor_font::render_text_color(const zorcstringref& text, uint32_t argb, zor_bitmap& out) const {
    return mppin ? mppin->render_text_color(text, argb, out) : -1;
}

// ---- the service ---------------------------------------------------------------------------

int zor_font::setup(zor_font_interface* fonts) {
    // The interface is stored even if making the default face then fails.
    state().fonts = fonts;
    zor_font_sys_ref* pin = fonts ? zor_font_sys_ref::create(fonts->get_default_font_name(),
                                                             fonts->get_default_font_size())
                                  : nullptr;
    if (!pin) {
        default_font().clear();
        current_font().clear();
        return -1;
    }
    // The default pin is held here and not in the cache, so a lookup for the same name and size
    // creates a separate cached pin.
    default_font() = zor_font(pin);
    current_font() = default_font();
    return 0;
}

void zor_font::shutdown() {
    // Every pin goes while the interface is still there: a pin released later
    // would hand its handle to a font implementation that has stopped.
    default_font().clear();
    current_font().clear();
    zor_list<zor_ref<zor_font_pin_ref>>& list = cache();
    while (auto* n = list.get_head()) list.remove_node(n);
    zor_state_renew(state());
}

void zor_font::update_cache(float seconds) {
    if (!state().fonts) return;
    zor_list<zor_ref<zor_font_pin_ref>>& list = cache();
    for (auto* n = list.get_head(); n;) {
        // next is read first because remove_node takes the current node out of the list.
        auto* next = n->next;
        zor_font_pin_ref* pin = n->value.get();
        // Only pins whose count is 1, meaning only the cache holds them, lose time. For example,
        // at 0.5 s a frame the TTL reaches 0 after 60 frames and goes below 0, removing the pin,
        // on the 61st.
        if (pin->get_ref_count() == 1) {
            pin->set_ttl(pin->get_ttl() - seconds);
            if (pin->get_ttl() < 0) list.remove_node(n);
        }
        n = next;
    }
}

int zor_font::lookup(const zorcstringref& name_in, zor_font& out, float size) {
    zorcstring name(name_in);
    // An empty name means the default face, and a size from 0 up to 0.0001 means the default size;
    // negative sizes are passed on unchanged.
    if (name.get_length() == 0) name = default_font().get_name();
    if (size >= 0 && size < 0.0001f) size = default_font().get_size();
    for (auto* n = cache().get_head(); n; n = n->next) {
        zor_font_pin_ref* pin = n->value.get();
        if (pin->get_name() == name && sizes_close(pin->get_size(), size)) {
            out = zor_font(pin);
            // A hit restores the full time to live; a pin made on a miss starts with it from its
            // constructor.
            pin->set_ttl(zor_font_pin_ref::time_to_live);
            return 0;
        }
    }
    zor_font_sys_ref* pin = zor_font_sys_ref::create(name, size);
    if (!pin) return -1;
    cache().append(zor_ref<zor_font_pin_ref>(pin));
    out = zor_font(pin);
    return 0;
}

// Returns an empty font when lookup fails.
zor_font zor_font::get_font(const zorcstringref& name, float size) {
    zor_font f;
    lookup(name, f, size);
    return f;
}

int zor_font::append_font(const zorcstringref& name, const zorcstringref& path) {
    return state().fonts ? state().fonts->append_font(name, path) : -1;
}

// Without an interface this returns -2, where append_font returns -1.
int zor_font::remove_font(const zorcstringref& name) { return state().fonts ? state().fonts->remove_font(name) : -2; }

void zor_font::set_current_by_default() { current_font() = default_font(); }
void zor_font::set_current_font(const zor_font& font) { current_font() = font; }
zor_font zor_font::get_current_font() { return current_font(); }
zorcstring zor_font::get_current_name() { return current_font().get_name(); }
float zor_font::get_current_size() { return current_font().get_size(); }
zor_font zor_font::get_default_font() { return default_font(); }
zor_font_interface* zor_font::get_interface() { return state().fonts; }
int zor_font::get_cache_count() { return cache().get_count(); }
