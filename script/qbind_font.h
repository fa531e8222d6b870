// The script faces of fonts and text styles: the global `font` with the class
// "zor.font", and the global `textual_style` with the class
// "zor.textual.style".
#pragma once

#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_textual_style.h"
#include "script/qbind_base.h"

extern const zor_qbind_class zor_qbind_font_class;            // "zor.font"
extern const zor_qbind_class zor_qbind_textual_style_class;   // "zor.textual.style"

int qbind_open_font(lua_State* L);
int qbind_open_textual_style(lua_State* L);

// A new "zor.font" owning its own copy of the font. Answers 1.
int qbind_push_font(lua_State* L, const zor_font& font);
// The font of a "zor.font" at the index, or null.
zor_font* qbind_to_font(lua_State* L, int index);
// The style of a "zor.textual.style" at the index, or null (also for an
// emptied object).
zor_textual_style* qbind_to_textual_style(lua_State* L, int index);

// The font of that face and size for a script's call to `function`; an empty
// font, with the refusal's warning line, when no face of the name is
// installed or registered (a text of it draws nothing) or the size is below 0.
zor_font qbind_font_named(lua_State* L, const char* function, const zorcstringref& name, float size);
// The warning line alone, for a call whose lookup of (name, size) failed.
void qbind_warn_face(lua_State* L, const char* function, const zorcstringref& name, float size);
