/*
 * Gives scripts the engine's sound buffers and players as userdata wrappers, made by the `audio`
 * library functions and answered through class hooks for keys, equality, text and collection. Each
 * engine object stores its wrapper's GCObject in its user-data slot, so pushing it again returns
 * that wrapper instead of a new one; emptying a wrapper clears the slot only while it still names
 * that wrapper. A buffer wrapper holds one counted reference and gives it back when emptied, while
 * a player wrapper owns its player and releases it. qbind_open_audio must run in a state first,
 * because qbind_push_object answers nil for a class the state never registered.
 */
#include "script/qbind_audio.h"

#include <cmath>
#include <string>

#include "lauxlib.h"

#include "engine/core/zor_audio.h"
#include "engine/core/zor_file_path.h"
#include "script/lua/lua_host.h"
#include "script/qbind_base.h"

namespace {

extern const zor_qbind_class g_buffer_class;
extern const zor_qbind_class g_player_class;

// A script number as an int: NaN is 0, out-of-range values stick to the ends.
int to_int(lua_State* L, int index) {
    // Example: 3e9 gives 2147483647, -1e10 gives INT32_MIN, and 2.9 and -2.9 truncate to 2 and -2;
    // a non-number reads as 0 through lua_tonumber.
    double v = lua_tonumber(L, index);
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(v);
}

// The text of a string argument (numbers as their text), or false.
bool read_text(lua_State* L, int index, zorcstring& out) {
    // lua_tolstring turns a number argument into a string in its own stack slot, and the length it
    // reports keeps any embedded NUL bytes in the copy.
    int t = lua_type(L, index);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    out = zorcstring(zorcstringref(s, int(n)));
    return true;
}

// Making a userdata raises when the script heap is full: until the new
// object exists, this deletes the player it was to own (unwinding runs it).
struct player_hold {
    zor_audio_player* p;
    ~player_hold() { zor_audio_player_release(p); }
};

// Pushes the buffer's object (one per buffer), which holds one reference,
// given back by its collection hook. Held across the push, so a new buffer
// goes if the object cannot be made.
int push_buffer(lua_State* L, zor_audio_buffer* b) {
    if (!b) return qbind_push_nil(L);
    if (b->get_user_data()) return qbind_push_gcobject(L, static_cast<GCObject*>(b->get_user_data()));
    const zor_ref<zor_audio_buffer> hold(b);
    qbind_push_object(L, b, &g_buffer_class);
    qbind_give_counted(L, b);
    // Recording the wrapper here is what lets later pushes of this buffer return it instead of
    // taking another count.
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) b->set_user_data(u->self);
    return 1;
}

int push_player(lua_State* L, zor_audio_player* p) {
    if (!p) return qbind_push_nil(L);
    if (p->get_user_data()) return qbind_push_gcobject(L, static_cast<GCObject*>(p->get_user_data()));
    player_hold hold{p};
    qbind_push_object(L, p, &g_player_class);
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) p->set_user_data(u->self);
    hold.p = nullptr;  // the object's now, deleted by its collection hook
    return 1;
}

zor_audio_player* get_player(lua_State* L, int index) {
    return static_cast<zor_audio_player*>(qbind_get_object(L, index, &g_player_class));
}

// Empties a buffer object and gives its reference back.
void drop_buffer_object(zor_qbind_userdata* u) {
    // An already emptied wrapper returns early here, so a release followed by collection gives
    // back only one count; the wrapper's count ends with b when the function returns.
    const zor_ref<zor_audio_buffer> b = qbind_take_counted(static_cast<zor_audio_buffer*>(u->object));
    if (!b) return;
    u->object = nullptr;
    if (b->get_user_data() == u->self) b->set_user_data(nullptr);
}

// Empties a player object and deletes its player.
void drop_player_object(zor_qbind_userdata* u) {
    auto* p = static_cast<zor_audio_player*>(u->object);
    if (!p) return;
    u->object = nullptr;
    if (p->get_user_data() == u->self) p->set_user_data(nullptr);
    // The wrapper is emptied and the slot cleared before the player is released, so later reads of
    // this wrapper see null instead of a deleted player.
    zor_audio_player_release(p);
}

// One function value per method in each state's registry, so that
// `p.play == p.play` holds.
int push_method(lua_State* L, lua_CFunction fn) {
    // On a miss the stack goes from [] to [fn, key, fn], and lua_rawset stores the copy, leaving
    // fn on top; either way exactly one value is pushed, under the same key that
    // zor_lval::from_cfunction writes.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(fn));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return 1;
}

// -- player methods

int m_play(lua_State* L) {
    zor_audio_player* p = get_player(L, 1);
    if (!p) return qbind_push_bool(L, false);
    // The platform answers 0 when the player started and 1 when it did not
    // (an error, or it was playing already): true means "it plays now".
    int rc = zor_audio_player_play(p, lua_toboolean(L, 2) != 0);
    // Example: play answers 1 because the player was already playing; is_playing is then nonzero,
    // so the result is still true.
    return qbind_push_bool(L, rc == 0 || zor_audio_player_is_playing(p) != 0);
}

// op's result is ignored: true only says that the wrapper still held a player.
template <int (*op)(zor_audio_player*)>
int m_simple(lua_State* L) {
    zor_audio_player* p = get_player(L, 1);
    if (!p) return qbind_push_bool(L, false);
    op(p);
    return qbind_push_bool(L, true);
}

const lua_CFunction m_stop = m_simple<zor_audio_player_stop>;
const lua_CFunction m_pause = m_simple<zor_audio_player_pause>;
const lua_CFunction m_resume = m_simple<zor_audio_player_resume>;
const lua_CFunction m_rewind = m_simple<zor_audio_player_rewind>;

// -- class hooks

int buffer_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object; }

// Answers only "filepath", and only while the wrapper still holds a buffer; every other key reads
// nil.
int buffer_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* b = static_cast<zor_audio_buffer*>(self->object);
    if (b && key == "filepath") return qbind_push_cstrref(L, b->get_path());
    return qbind_push_nil(L);
}

void buffer_gc(lua_State*, zor_qbind_userdata* self) { drop_buffer_object(self); }

int buffer_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* b = static_cast<zor_audio_buffer*>(self->object);
    if (!b) return qbind_push_cstr(L, "zor.audio.buffer:null");
    std::string s = "zor.audio.buffer:{ file:";
    s.append(b->get_path().get_data(), size_t(b->get_path().get_length()));
    s += "}";
    return qbind_push_cstr_n(L, s.data(), int(s.size()));
}

// A failed query reads as 0 for duration and volume. "buffer" returns the buffer's existing
// wrapper when there is one, so it is the same value the script created.
int player_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* p = static_cast<zor_audio_player*>(self->object);
    if (!p) return qbind_push_nil(L);
    if (key == "buffer") return push_buffer(L, zor_audio_player_get_buffer(p));
    if (key == "duration") {
        float d = 0;
        if (!zor_audio_player_get_duration(p, d)) d = 0;
        return qbind_push_number(L, d);
    }
    if (key == "position") {
        float v = 0;
        zor_audio_player_get_position(p, v);
        return qbind_push_number(L, v);
    }
    if (key == "isplaying") return qbind_push_bool(L, zor_audio_player_is_playing(p) != 0);
    if (key == "volume") {
        float v = 0;
        if (!zor_audio_player_get_volume(p, v)) v = 0;
        return qbind_push_number(L, v);
    }
    if (key == "play") return push_method(L, m_play);
    if (key == "stop") return push_method(L, m_stop);
    if (key == "pause") return push_method(L, m_pause);
    if (key == "resume") return push_method(L, m_resume);
    if (key == "rewind") return push_method(L, m_rewind);
    return qbind_push_nil(L);
}

// Only a numeric "volume" is written; every other write, including a string such as "0.5", is
// dropped without an error.
void player_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    auto* p = static_cast<zor_audio_player*>(self->object);
    if (!p || !(key == "volume") || lua_type(L, value) != LUA_TNUMBER) return;
    zor_audio_player_set_volume(p, static_cast<float>(lua_tonumber(L, value)));
}

void player_gc(lua_State*, zor_qbind_userdata* self) { drop_player_object(self); }

int player_tostring(lua_State* L, zor_qbind_userdata* self) {
    auto* p = static_cast<zor_audio_player*>(self->object);
    if (!p) return qbind_push_cstr(L, "zor.audio.player:[null]");
    std::string s = "zor.audio.player:{filepath:";
    if (zor_audio_buffer* b = p->get_buffer()) s.append(b->get_path().get_data(), size_t(b->get_path().get_length()));
    s += "}";
    return qbind_push_cstr_n(L, s.data(), int(s.size()));
}

// -- library functions

// "/<root>/" + folder + "/" + name in the file layer's canonical form, or
// false when the names would leave the root (".." and the like) or are bad.
bool join_under(const char* root, const zorcstring& folder, const zorcstring& name, std::string& out) {
    // Example: root "/resource/", folder "sfx" and name "hit.ogg" give "/resource/sfx/hit.ogg".
    // After normalizing, a result equal to the root or not beginning with it is refused.
    std::string raw = root;
    raw.append(folder.get_data(), size_t(folder.get_length()));
    raw += '/';
    raw.append(name.get_data(), size_t(name.get_length()));
    std::string canonical;
    if (!zor_file_normalize(raw.data(), raw.size(), canonical)) return false;
    const size_t root_len = std::char_traits<char>::length(root);
    if (canonical.size() <= root_len || canonical.compare(0, root_len, root) != 0) return false;
    out = canonical;
    return true;
}

int l_buffer_create(lua_State* L) {
    const int n = lua_gettop(L);
    // One argument is a path used as given, and a failure is reported; two arguments try
    // "/document/" and then "/resource/", returning the first buffer found, with no report. Any
    // other count answers nil.
    if (n == 1) {
        zorcstring path;
        if (!read_text(L, 1, path) || path.get_length() <= 0) {
            qbind_warn_refused(L, "audio.buffer_create", qbind_type_reason(L, 1, "a path"));
            return qbind_push_nil(L);
        }
        const zor_ref<zor_audio_buffer> b = zor_audio_buffer_acquire(path);
        if (!b) qbind_warn_refused(L, "audio.buffer_create", qbind_file_reason(path));
        return push_buffer(L, b.get());
    }
    if (n == 2) {
        zorcstring folder, name;
        if (!read_text(L, 1, folder) || !read_text(L, 2, name) || folder.get_length() <= 0 || name.get_length() <= 0)
            return qbind_push_nil(L);
        for (const char* root : {"/document/", "/resource/"}) {
            std::string path;
            if (!join_under(root, folder, name, path)) continue;
            const zor_ref<zor_audio_buffer> b = zor_audio_buffer_acquire(zorcstringref(path.data(), int(path.size())));
            if (b) return push_buffer(L, b.get());
        }
    }
    return qbind_push_nil(L);
}

int l_buffer_release(lua_State* L) {
    // Other values, a player wrapper among them, are ignored; releasing twice does nothing more,
    // because an emptied wrapper holds no object.
    if (!qbind_is_object(L, 1, &g_buffer_class)) return 0;
    if (zor_qbind_userdata* u = qbind_get_userdata(L, 1)) drop_buffer_object(u);
    return 0;
}

int l_player_create(lua_State* L) {
    auto* b = static_cast<zor_audio_buffer*>(qbind_get_object(L, 1, &g_buffer_class));
    if (!b) return qbind_push_nil(L);
    return push_player(L, zor_audio_player_create(b));
}

int l_player_release(lua_State* L) {
    // Deletes the player at once; the script's value then reads nil for every key, and its methods
    // answer false.
    if (!qbind_is_object(L, 1, &g_player_class)) return 0;
    if (zor_qbind_userdata* u = qbind_get_userdata(L, 1)) drop_player_object(u);
    return 0;
}

int l_music_play(lua_State* L) {
    // Needs exactly three arguments (path, number, flag), else nil; a path that is not text
    // answers -1, otherwise the result is the platform's.
    if (lua_gettop(L) != 3) return qbind_push_nil(L);
    zorcstring path;
    if (!read_text(L, 1, path)) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, zor_audio_music_play(path, to_int(L, 2), lua_toboolean(L, 3) != 0));
}

template <void (*op)(int)>
int l_music_key(lua_State* L) {
    // A wrong argument count or a non-number is ignored, and nothing is returned either way.
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER) op(to_int(L, 1));
    return 0;
}

const luaL_Reg k_library[] = {
    {"buffer_create", l_buffer_create},
    {"buffer_release", l_buffer_release},
    {"player_create", l_player_create},
    {"player_release", l_player_release},
    {"music_play", l_music_play},
    {"music_stop", l_music_key<zor_audio_music_stop>},
    {"music_pause", l_music_key<zor_audio_music_pause>},
    {"music_resume", l_music_key<zor_audio_music_resume>},
    {"music_rewind", l_music_key<zor_audio_music_rewind>},
    {nullptr, nullptr},
};

// Keys outside this list never reach the index hook: qbind_hook_takes_key matches the first letter
// exactly and the rest in any case.
const char* const buffer_keys[] = {"filepath", nullptr};
const zor_qbind_class g_buffer_class = {
    .name = "zor.audio.buffer",
    .eq = buffer_eq,
    .index = buffer_index,
    .gc = buffer_gc,
    .tostring = buffer_tostring,
    .hook_keys = buffer_keys,
};

const char* const player_keys[] = {"buffer", "duration", "position", "isplaying", "volume", "play",
                                   "stop",   "pause",    "resume",   "rewind",    nullptr};
// buffer_eq compares object pointers, which fits players too; trampoline_eq already handles one
// object and different classes itself, so two wrappers are equal only when they hold the same
// engine object.
const zor_qbind_class g_player_class = {
    .name = "zor.audio.player",
    .eq = buffer_eq,
    .index = player_index,
    .newindex = player_newindex,
    .gc = player_gc,
    .tostring = player_tostring,
    .hook_keys = player_keys,
};

}  // namespace

int qbind_push_audio_buffer(lua_State* L, zor_audio_buffer* buffer) { return push_buffer(L, buffer); }

// Pre-caching each method leaves its function in this state's registry before any script reads one
// of these keys.
int qbind_open_audio(lua_State* L) {
    qbind_register_class(L, &g_buffer_class);

    for (lua_CFunction fn : {m_play, m_stop, m_pause, m_resume, m_rewind}) {
        push_method(L, fn);
        lua_pop(L, 1);
    }

    qbind_register_class(L, &g_player_class);

    qbind_register_library(L, "audio", k_library, 0);
    return 0;
}
