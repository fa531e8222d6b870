#include "script/qbind_base.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/zor_file.h"
#include "engine/core/zor_state.h"

#include "script/lua/lua_host.h"
#include "script/qbind_convert.h"

static const char* const kTypeTable = "zor.typetable";

// -- classes and objects -----------------------------------------------------

zor_qbind_userdata* qbind_get_userdata(lua_State* L, int index) {
    size_t length = 0;
    void* p = qbind_host_udata(L, index, &length);
    if (!p || length != sizeof(zor_qbind_userdata)) return nullptr;
    auto* u = static_cast<zor_qbind_userdata*>(p);
    return u->magic == QBIND_USERDATA_MAGIC ? u : nullptr;
}

void qbind_traverse_userdata(global_State* g, void* payload, size_t length) {
    if (length != sizeof(zor_qbind_userdata)) return;
    auto* u = static_cast<zor_qbind_userdata*>(payload);
    if (u->magic != QBIND_USERDATA_MAGIC || !u->klass || !u->object || !u->klass->mark) return;
    u->klass->mark(g, u);
}

// -- key tables ----------------------------------------------------------------

void qbind_key_read_only(lua_State*, zor_qbind_userdata*, const zorcstringref&, int) {}

// One name of a class's merged table. Index 0 of each pair serves the name as
// written, index 1 its folded spellings (the letters after the first in any
// case). A name with capitals after its first letter also has a slot of its
// own under its folded form, all lower case after the first letter, that
// serves only index 1: a key is folded that way to be looked up.
struct zor_qbind_keyslot {
    const char* name;
    size_t length;
    unsigned int hash;
    zor_qbind_key_get get[2];
    zor_qbind_key_set set[2];
    bool stored[2];
    zor_qbind_number_get number_get;  // the name as written only
    zor_qbind_number_set number_set;
    bool written;     // false for the slot of a folded form only
    bool fold_first;  // index 1 also takes the first letter in capitals
    const char* key;  // the name the key is known by (a folded form's name as listed)
};

// Open addressing on Lua's string hash; at most half full.
struct zor_qbind_keytable {
    const zor_qbind_key* keys;
    const zor_qbind_number_key* number_keys;
    const zor_qbind_keytable* parent;
    std::vector<zor_qbind_keyslot> slots;
    size_t mask = 0;
    size_t longest = 0;
    std::deque<std::string> folded_names;  // the names of folded forms' slots

    const zor_qbind_keyslot* find(const char* s, size_t length, unsigned int hash) const {
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const zor_qbind_keyslot& k = slots[i];
            if (!k.name) return nullptr;
            if (k.hash == hash && k.length == length && same_bytes(k.name, s, length)) return &k;
        }
    }
    // Names are a few bytes long: a loop the compiler keeps inline.
    static bool same_bytes(const char* a, const char* b, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
};

namespace {

// Every merged table made in this process, shared by all states: two classes
// with the same keys over the same parent share one.
std::vector<std::unique_ptr<zor_qbind_keytable>>& keytables() {
    static std::vector<std::unique_ptr<zor_qbind_keytable>> tables;
    return tables;
}

// Each class's merged table as made from its description, with what it was
// made from: a description at an address that held another one before (a
// test's own) gets a table of its own.
struct class_keytable {
    const zor_qbind_key* keys;
    const zor_qbind_number_key* number_keys;
    const zor_qbind_class* parent;
    const zor_qbind_keytable* table;
};

std::unordered_map<const zor_qbind_class*, class_keytable>& class_keytables() {
    static std::unordered_map<const zor_qbind_class*, class_keytable> tables;
    return tables;
}

zor_qbind_keyslot* slot_for(std::vector<zor_qbind_keyslot>& slots, const char* name) {
    for (zor_qbind_keyslot& k : slots)
        if (std::strcmp(k.name, name) == 0) return &k;
    slots.push_back(zor_qbind_keyslot{name, std::strlen(name), 0, {nullptr, nullptr}, {nullptr, nullptr}, {false, false},
                                      nullptr, nullptr, true, false, name});
    return &slots.back();
}

// A name with the letters after its first in lower case.
std::string folded_form(const char* name, size_t length) {
    std::string folded(name, length);
    for (size_t i = 1; i < length; ++i)
        if (folded[i] >= 'A' && folded[i] <= 'Z') folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
    return folded;
}

const zor_qbind_keytable* build_keytable(const zor_qbind_key* keys, const zor_qbind_number_key* number_keys,
                                         const zor_qbind_keytable* parent) {
    for (const auto& t : keytables())
        if (t->keys == keys && t->number_keys == number_keys && t->parent == parent) return t.get();
    auto table = std::make_unique<zor_qbind_keytable>();
    std::vector<zor_qbind_keyslot> merged;
    // The folded forms' slots are made again below, from the merged names.
    if (parent)
        for (const zor_qbind_keyslot& k : parent->slots)
            if (k.name && k.written) merged.push_back(k);
    // A class's own getter (setter) comes before its parent's, for each
    // spelling on its own: a name the class reads only as written still
    // reaches the parent's folded getter in capitals.
    for (const zor_qbind_key* key = keys; key && key->name; ++key) {
        zor_qbind_keyslot* k = slot_for(merged, key->name);
        const bool stored = (key->flags & QBIND_KEY_STORED) != 0;
        if (key->get) {
            k->number_get = nullptr;
            k->get[0] = key->get;
            if (key->flags & QBIND_KEY_FOLD_GET) k->get[1] = key->get;
        }
        if (key->set) {
            k->number_set = nullptr;
            k->set[0] = key->set;
            k->stored[0] = stored;
            if (key->flags & QBIND_KEY_FOLD_SET) {
                k->set[1] = key->set;
                k->stored[1] = stored;
            }
        }
        if (key->flags & QBIND_KEY_FOLD_FIRST) k->fold_first = true;
    }
    // A folded spelling of a name with capitals after its first letter is
    // looked up by its all-lower-case form, which gets a slot of its own
    // (unless a name of that spelling has one: it keeps its own forms).
    const size_t names = merged.size();
    for (size_t i = 0; i < names; ++i) {
        if (!merged[i].get[1] && !merged[i].set[1]) continue;
        const std::string folded = folded_form(merged[i].name, merged[i].length);
        if (folded == merged[i].name) continue;
        bool taken = false;
        for (const zor_qbind_keyslot& k : merged) taken = taken || folded == k.name;
        if (taken) continue;
        table->folded_names.push_back(folded);
        zor_qbind_keyslot alias = merged[i];
        alias.name = table->folded_names.back().c_str();
        alias.get[0] = nullptr;
        alias.set[0] = nullptr;
        alias.stored[0] = false;
        alias.number_get = nullptr;
        alias.number_set = nullptr;
        alias.written = false;
        merged.push_back(alias);
    }
    for (const zor_qbind_number_key* key = number_keys; key && key->name; ++key) {
        zor_qbind_keyslot* k = slot_for(merged, key->name);
        if (key->get) k->number_get = key->get;
        if (key->set) k->number_set = key->set;
    }
    table->keys = keys;
    table->number_keys = number_keys;
    table->parent = parent;
    size_t size = 8;
    while (size < merged.size() * 2) size *= 2;
    table->slots.assign(size, zor_qbind_keyslot{});
    table->mask = size - 1;
    for (zor_qbind_keyslot& k : merged) {
        // A write no setter takes goes to the class's own store, so a read
        // of that key asks the store first too.
        for (int form = 0; form < 2; ++form)
            if (!k.set[form]) k.stored[form] = true;
        // A shortcut stands only for a getter (setter) the key has.
        if (!k.get[0]) k.number_get = nullptr;
        if (!k.set[0]) k.number_set = nullptr;
        k.hash = qbind_string_hash(k.name, k.length);
        if (k.length > table->longest) table->longest = k.length;
        size_t i = k.hash & table->mask;
        while (table->slots[i].name) i = (i + 1) & table->mask;
        table->slots[i] = k;
    }
    keytables().push_back(std::move(table));
    return keytables().back().get();
}

// The class's own keys over its parent's (null when neither has any), made
// the first time it is asked for.
const zor_qbind_keytable* keytable_of(const zor_qbind_class* c) {
    if (!c) return nullptr;
    auto found = class_keytables().find(c);
    if (found != class_keytables().end()) {
        const class_keytable& k = found->second;
        if (k.keys == c->keys && k.number_keys == c->number_keys && k.parent == c->parent) return k.table;
    }
    const zor_qbind_keytable* inherited = keytable_of(c->parent);
    const zor_qbind_keytable* table =
        (c->keys || c->number_keys || inherited) ? build_keytable(c->keys, c->number_keys, inherited) : nullptr;
    class_keytables()[c] = class_keytable{c->keys, c->number_keys, c->parent, table};
    return table;
}

// A key as the trampolines read it: the text up to the first NUL of a string
// or number (numbers as their text), with Lua's hash of the whole string.
struct script_key {
    const char* data = nullptr;
    size_t length = 0;   // the whole string
    unsigned int hash = 0;
    zorcstringref ref() const { return zorcstringref(data, static_cast<int>(std::strlen(data))); }
    // The name a getter or setter sees: the name the key is known by when
    // `known` (a folded spelling that the key takes for writing, so that
    // what it stores, such as a method override, is found under the key's
    // own name), else the key as written (up to a NUL: a name holds none).
    zorcstringref ref(const zor_qbind_keyslot* k, bool known) const {
        if (k && known) return zorcstringref(k->key, static_cast<int>(std::strlen(k->key)));
        return (k && k->length == length) ? zorcstringref(data, static_cast<int>(length)) : ref();
    }
};

bool read_key(lua_State* L, int index, script_key& k) {
    k.data = qbind_string_at(L, index, &k.length, &k.hash);
    if (k.data) return true;
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    lua_tolstring(L, index, nullptr);  // the number becomes its text in place
    k.data = qbind_string_at(L, index, &k.length, &k.hash);
    return k.data != nullptr;
}

const zor_qbind_keyslot* find_other_spelling(const zor_qbind_keytable* t, const char* data, size_t length, int* form);

// A slot found by the key's bytes: a folded form's own slot serves only the
// folded spellings.
inline const zor_qbind_keyslot* found(const zor_qbind_keyslot* k, int* form) {
    *form = k && !k->written ? 1 : 0;
    return k;
}

// The table's entry for the key, and which spelling matched (0 as written,
// 1 folded); null when the key is not in the table.
inline const zor_qbind_keyslot* find_slot(const zor_qbind_keytable* t, const char* data, size_t length,
                                          unsigned int hash, int* form) {
    *form = 0;
    if (const zor_qbind_keyslot* k = t->find(data, length, hash)) return found(k, form);
    return find_other_spelling(t, data, length, form);
}

// A key cut at a NUL, or written with capitals.
const zor_qbind_keyslot* find_other_spelling(const zor_qbind_keytable* t, const char* data, size_t length, int* form) {
    size_t n = std::strlen(data);
    if (n < length) {
        // Bytes after a NUL take no part in the key.
        if (const zor_qbind_keyslot* k = t->find(data, n, qbind_string_hash(data, n))) return found(k, form);
    }
    char folded[128];
    if (n < 2 || n > t->longest || n > sizeof folded) return nullptr;
    bool capitals = false;
    folded[0] = data[0];
    for (size_t i = 1; i < n; ++i) {
        char c = data[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
            capitals = true;
        }
        folded[i] = c;
    }
    *form = 1;
    if (capitals)
        if (const zor_qbind_keyslot* k = t->find(folded, n, qbind_string_hash(folded, n))) return k;
    // A capital first letter: only keys that fold it too.
    if (folded[0] < 'A' || folded[0] > 'Z') return nullptr;
    folded[0] = static_cast<char>(folded[0] - 'A' + 'a');
    const zor_qbind_keyslot* k = t->find(folded, n, qbind_string_hash(folded, n));
    return k && k->fold_first ? k : nullptr;
}

}  // namespace

bool qbind_find_key(const zor_qbind_class* c, const zorcstringref& key, zor_qbind_key_hit* hit) {
    const zor_qbind_keytable* table = keytable_of(c);
    if (!table || key.is_empty()) return false;
    const char* data = key.get_data();
    size_t length = static_cast<size_t>(key.get_length());
    int form = 0;
    const zor_qbind_keyslot* k = find_slot(table, data, length, qbind_string_hash(data, length), &form);
    if (!k || (!k->get[form] && !k->set[form])) return false;
    hit->get = k->get[form];
    hit->set = k->set[form];
    hit->stored = k->stored[form];
    return true;
}

int qbind_class_key_names(const zor_qbind_class* c, const char** names, int capacity) {
    if (!c) return 0;
    int count = 0;
    if (const zor_qbind_keytable* table = keytable_of(c))
        for (const zor_qbind_keyslot& k : table->slots) {
            if (!k.name || !k.written) continue;
            if (names && count < capacity) names[count] = k.name;
            ++count;
        }
    for (const char* const* h = c->hook_keys; h && *h; ++h) {
        if (names && count < capacity) names[count] = *h;
        ++count;
    }
    return count;
}

bool qbind_hook_takes_key(const zor_qbind_class* c, const char* key, size_t length) {
    if (!c || !c->hook_keys) return true;
    if (!key || length == 0) return false;
    for (const char* const* h = c->hook_keys; *h; ++h) {
        const char* name = *h;
        if (std::strlen(name) != length || name[0] != key[0]) continue;
        size_t i = 1;
        while (i < length && std::tolower(static_cast<unsigned char>(name[i])) ==
                                 std::tolower(static_cast<unsigned char>(key[i])))
            ++i;
        if (i == length) return true;
    }
    return false;
}

// -- trampolines ------------------------------------------------------------------

static int trampoline_eq(lua_State* L) {
    zor_qbind_userdata* a = qbind_get_userdata(L, 1);
    zor_qbind_userdata* b = qbind_get_userdata(L, 2);
    bool equal = false;
    if (a && b && a->object && b->object && a->klass && b->klass && a->klass->name && b->klass->name &&
        std::strcmp(a->klass->name, b->klass->name) == 0) {
        if (a->object == b->object) equal = true;
        else if (a->klass->eq) equal = a->klass->eq(a, b) != 0;
    }
    lua_pushboolean(L, equal);
    return 1;
}

static int trampoline_index(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    script_key key;
    if (!u || !u->object || !u->klass || !read_key(L, 2, key) || key.data[0] == 0) return qbind_push_nil(L);
    const zor_qbind_class* c = u->klass;
    const zor_qbind_keytable* table = u->keys;
    if (!table)
        return c->index && qbind_hook_takes_key(c, key.data, key.length) ? c->index(L, u, key.ref())
                                                                         : qbind_push_nil(L);
    int form = 0;
    const zor_qbind_keyslot* k = find_slot(table, key.data, key.length, key.hash, &form);
    // A folded spelling is the key where the key takes it: for reading (its
    // getter), and for writing (what a write stored, an override, is read
    // back under the key's own name).
    if (k && form == 1 && !k->get[1] && !k->set[1]) k = nullptr;
    const zorcstringref name = key.ref(k, k && form == 1 && k->set[1]);
    if (k && k->get[form] && !(k->stored[form] && c->index)) return k->get[form](L, u, name);
    if (c->index && qbind_hook_takes_key(c, key.data, key.length)) {
        int n = c->index(L, u, name);
        if (n > 0) return n;
    }
    if (k && k->get[form]) return k->get[form](L, u, name);
    return qbind_push_nil(L);
}

// The VM's shortcuts for number keys: the same key-table entry the
// trampolines find for a key as written, answered without a call.
static const zor_qbind_keyslot* shortcut_slot(void* payload, size_t length, const char* key, size_t key_length,
                                              unsigned int hash, zor_qbind_userdata** self) {
    if (length != sizeof(zor_qbind_userdata)) return nullptr;
    auto* u = static_cast<zor_qbind_userdata*>(payload);
    if (u->magic != QBIND_USERDATA_MAGIC || !u->object || !u->klass || !u->keys) return nullptr;
    *self = u;
    return u->keys->find(key, key_length, hash);
}

static int shortcut_get(void* payload, size_t length, const char* key, size_t key_length, unsigned int hash,
                        lua_Number* value) {
    zor_qbind_userdata* u = nullptr;
    const zor_qbind_keyslot* k = shortcut_slot(payload, length, key, key_length, hash, &u);
    if (!k || !k->number_get || (k->stored[0] && u->klass->index)) return 0;
    return k->number_get(u, value) ? 1 : 0;
}

static int shortcut_set(void* payload, size_t length, const char* key, size_t key_length, unsigned int hash,
                        lua_Number value) {
    zor_qbind_userdata* u = nullptr;
    const zor_qbind_keyslot* k = shortcut_slot(payload, length, key, key_length, hash, &u);
    if (!k || !k->number_set) return 0;
    return k->number_set(u, value) ? 1 : 0;
}

static int trampoline_newindex(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    if (!u || !u->object || !u->klass) return 0;
    const zor_qbind_class* c = u->klass;
    script_key key;
    if (!read_key(L, 2, key)) {
        if (c->newindex) c->newindex(L, u, zorcstringref(), 3);
        return 0;
    }
    if (const zor_qbind_keytable* table = u->keys) {
        int form = 0;
        const zor_qbind_keyslot* k = find_slot(table, key.data, key.length, key.hash, &form);
        if (k && k->set[form]) {
            k->set[form](L, u, key.ref(k, form == 1), 3);
            return 0;
        }
    }
    if (c->newindex && qbind_hook_takes_key(c, key.data, key.length)) c->newindex(L, u, key.ref(), 3);
    return 0;
}

// A value class's keys: upvalue 1 is the class, upvalue 2 its metatable,
// upvalue 3 its merged key table. The getters and setters see a record made
// on the spot whose object is the value's payload, so value and object
// classes share one key-table road.
static void* value_record(lua_State* L, const zor_qbind_class* c) {
    // A full userdata only: a light one given the metatable has no record.
    void* p = lua_type(L, 1) == LUA_TUSERDATA ? lua_touserdata(L, 1) : nullptr;
    if (p && lua_getmetatable(L, 1)) {
        const bool same = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
        lua_pop(L, 1);
        if (same) return p;
    }
    luaL_typerror(L, 1, c->name);  // the standard argument error
    return nullptr;
}

static int trampoline_value_index(lua_State* L) {
    const auto* c = static_cast<const zor_qbind_class*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto* table = static_cast<const zor_qbind_keytable*>(lua_touserdata(L, lua_upvalueindex(3)));
    void* record = value_record(L, c);
    script_key key;
    if (!read_key(L, 2, key) || key.data[0] == 0) return qbind_push_nil(L);
    int form = 0;
    const zor_qbind_keyslot* k = find_slot(table, key.data, key.length, key.hash, &form);
    if (!k || !k->get[form]) return qbind_push_nil(L);
    zor_qbind_userdata self{QBIND_USERDATA_MAGIC, c, record, nullptr, table};
    return k->get[form](L, &self, key.ref(k, form == 1));
}

static int trampoline_value_newindex(lua_State* L) {
    const auto* c = static_cast<const zor_qbind_class*>(lua_touserdata(L, lua_upvalueindex(1)));
    const auto* table = static_cast<const zor_qbind_keytable*>(lua_touserdata(L, lua_upvalueindex(3)));
    void* record = value_record(L, c);
    script_key key;
    if (!read_key(L, 2, key)) return 0;
    int form = 0;
    const zor_qbind_keyslot* k = find_slot(table, key.data, key.length, key.hash, &form);
    if (!k || !k->set[form]) return 0;
    zor_qbind_userdata self{QBIND_USERDATA_MAGIC, c, record, nullptr, table};
    k->set[form](L, &self, key.ref(k, form == 1), 3);
    return 0;
}

static int trampoline_gc(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    if (u && u->klass && u->klass->gc) u->klass->gc(L, u);
    return 0;
}

static int trampoline_tostring(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    if (u && u->klass && u->klass->tostring) return u->klass->tostring(L, u);
    const char* name = (u && u->klass && u->klass->name) ? u->klass->name : "?";
    lua_pushfstring(L, "object class %s, object: null", name);
    return 1;
}

// -- registration -------------------------------------------------------------------

// Pushes registry[name], creating it (and, unless untyped, recording it in
// registry["zor.typetable"]) when absent.
static void class_metatable(lua_State* L, const char* name, bool typed) {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
    if (!typed) return;
    lua_getfield(L, LUA_REGISTRYINDEX, kTypeTable);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kTypeTable);
    }
    lua_pushvalue(L, -2);
    lua_pushstring(L, name);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void qbind_register_class(lua_State* L, const zor_qbind_class* c) {
    if (!c || !c->name) return;
    qbind_stack_guard guard(L);
    class_metatable(L, c->name, (c->flags & QBIND_CLASS_UNTYPED) == 0);
    const zor_qbind_keytable* table = keytable_of(c);
    qbind_set_field_shortcuts(L, trampoline_index, shortcut_get, trampoline_newindex, shortcut_set);
    // Tools read the description back through "__class"; nothing writes it.
    lua_pushlightuserdata(L, const_cast<zor_qbind_class*>(c));
    lua_setfield(L, -2, "__class");
    if (!(c->flags & QBIND_CLASS_VALUE)) {
        lua_pushstring(L, c->name);
        lua_setfield(L, -2, "__classname");
        const bool index = c->index != nullptr || table != nullptr;
        const bool newindex = c->newindex != nullptr || table != nullptr;
        const struct {
            bool set;
            const char* field;
            lua_CFunction fn;
        } trampolines[] = {
            {c->eq != nullptr, "__eq", trampoline_eq},
            {index, "__index", trampoline_index},
            {newindex, "__newindex", trampoline_newindex},
            {c->gc != nullptr, "__gc", trampoline_gc},
            {c->tostring != nullptr, "__tostring", trampoline_tostring},
        };
        for (const auto& m : trampolines) {
            if (!m.set) continue;
            lua_pushcfunction(L, m.fn);
            lua_setfield(L, -2, m.field);
        }
    }
    if (c->methods) {
        qbind_new_library(L, c->methods, 0);
        lua_setfield(L, -2, "__index");
    } else if ((c->flags & QBIND_CLASS_VALUE) && table) {
        for (const auto& m : {std::make_pair("__index", trampoline_value_index),
                              std::make_pair("__newindex", trampoline_value_newindex)}) {
            lua_pushlightuserdata(L, const_cast<zor_qbind_class*>(c));
            lua_pushvalue(L, -2);  // the metatable
            lua_pushlightuserdata(L, const_cast<zor_qbind_keytable*>(table));
            lua_pushcclosure(L, m.second, 3);
            lua_setfield(L, -2, m.first);
        }
    }
    for (const luaL_Reg* r = c->metamethods; r && r->name; ++r) {
        lua_pushcfunction(L, r->func);
        lua_setfield(L, -2, r->name);
    }
}

int qbind_push_object(lua_State* L, void* object, const zor_qbind_class* c) {
    if (!object || !c || !c->name) return qbind_push_nil(L);
    // A class this state never registered (its module is not open here, even
    // if another state opened it) has no metatable, so no gc hook would ever
    // let go of the object: nil instead.
    lua_getfield(L, LUA_REGISTRYINDEX, c->name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return qbind_push_nil(L);
    }
    GCObject* self = nullptr;
    auto* u = static_cast<zor_qbind_userdata*>(qbind_new_host_udata(L, sizeof(zor_qbind_userdata), &self));
    u->magic = QBIND_USERDATA_MAGIC;
    u->klass = c;
    u->object = object;
    u->self = self;
    u->keys = keytable_of(c);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    return 1;
}

bool qbind_is_object(lua_State* L, int index, const zor_qbind_class* c) {
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    return u && u->klass == c;
}

void* qbind_get_object(lua_State* L, int index, const zor_qbind_class* c) {
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    return (u && u->klass == c) ? u->object : nullptr;
}

void* qbind_get_object_by_name(lua_State* L, int index, const char* name) {
    zor_qbind_userdata* u = qbind_get_userdata(L, index);
    if (!u || !u->klass || !u->klass->name || !name) return nullptr;
    return std::strcmp(u->klass->name, name) == 0 ? u->object : nullptr;
}

// -- reads and tests ----------------------------------------------------------

bool qbind_is_string(lua_State* L, int index) {
    return lua_isstring(L, index) || qbind_is_udata(L, index, "zor.wstr");
}

bool qbind_is_udata(lua_State* L, int index, const char* name) {
    if (lua_type(L, index) != LUA_TUSERDATA) return false;
    qbind_stack_guard guard(L);
    if (!lua_getmetatable(L, index)) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    return lua_rawequal(L, -1, -2) != 0;
}


int qbind_to_sint(lua_State* L, int index) {
    return qbind_double_clamp32(lua_tonumber(L, index), INT32_MIN, INT32_MAX);
}
unsigned int qbind_to_uint(lua_State* L, int index) { return qbind_double_to_uint32(lua_tonumber(L, index)); }
float qbind_to_float(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
int qbind_to_index(lua_State* L, int index, int first) {
    const double v = lua_tonumber(L, index);
    if (v != v) return -1;
    const int position = qbind_double_clamp32(v, INT32_MIN, INT32_MAX);
    return position == INT32_MIN ? position : position - first;
}
const char* qbind_to_cstr(lua_State* L, int index) {
    int t = lua_type(L, index);
    return (t == LUA_TSTRING || t == LUA_TNUMBER) ? lua_tostring(L, index) : nullptr;
}

int qbind_push_nil(lua_State* L) { lua_pushnil(L); return 1; }
int qbind_push_bool(lua_State* L, bool v) { lua_pushboolean(L, v); return 1; }
int qbind_push_sint(lua_State* L, int v) { lua_pushinteger(L, v); return 1; }
int qbind_push_uint(lua_State* L, unsigned int v) { lua_pushnumber(L, v); return 1; }
int qbind_push_float(lua_State* L, float v) { lua_pushnumber(L, v); return 1; }
int qbind_push_number(lua_State* L, double v) { lua_pushnumber(L, v); return 1; }
int qbind_push_cstr(lua_State* L, const char* s) {
    if (s) lua_pushstring(L, s);
    else lua_pushnil(L);
    return 1;
}
int qbind_push_cstr_n(lua_State* L, const char* s, int n) {
    if (!s) return qbind_push_nil(L);
    lua_pushlstring(L, s, n < 0 ? std::strlen(s) : static_cast<size_t>(n));
    return 1;
}
int qbind_push_cstrref(lua_State* L, const zorcstringref& s) {
    if (!s.get_data()) return qbind_push_nil(L);
    lua_pushlstring(L, s.get_data(), s.get_length() > 0 ? static_cast<size_t>(s.get_length()) : 0);
    return 1;
}


void qbind_get_global(lua_State* L, const zorcstringref& name) {
    lua_pushlstring(L, name.get_data() ? name.get_data() : "", name.get_data() ? name.get_length() : 0);
    lua_gettable(L, LUA_GLOBALSINDEX);
}

void qbind_set_global_sint(lua_State* L, const char* name, int v) {
    lua_pushinteger(L, v);
    lua_setglobal(L, name);
}

void qbind_set_global_cstr(lua_State* L, const char* name, const char* v) {
    qbind_push_cstr(L, v);
    lua_setglobal(L, name);
}

// The index of the same table once one more value is on the stack.
static int below_pushed(int index) {
    return (index < 0 && index > LUA_REGISTRYINDEX) ? index - 1 : index;
}

void qbind_set_field_sint(lua_State* L, int index, const char* name, int v) {
    lua_pushinteger(L, v);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_uint(lua_State* L, int index, const char* name, unsigned int v) {
    lua_pushnumber(L, v);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_number(lua_State* L, int index, const char* name, double v) {
    lua_pushnumber(L, v);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_cstr(lua_State* L, int index, const char* name, const char* v) {
    qbind_push_cstr(L, v);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_string(lua_State* L, int index, const zorcstring& name, const zorcstringref& v) {
    int t = below_pushed(below_pushed(index));
    lua_pushlstring(L, name.get_data() ? name.get_data() : "", name.get_data() ? name.get_length() : 0);
    qbind_push_cstrref(L, v);
    lua_settable(L, t);
}
void qbind_set_field_pointer(lua_State* L, int index, const char* name, void* p) {
    lua_pushlightuserdata(L, p);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_function(lua_State* L, int index, const char* name, lua_CFunction fn) {
    lua_pushcfunction(L, fn);
    lua_setfield(L, below_pushed(index), name);
}
void qbind_set_field_library(lua_State* L, int index, const char* name, const luaL_Reg* list) {
    qbind_new_library(L, list, 0);
    lua_setfield(L, below_pushed(index), name);
}

int qbind_new_library(lua_State* L, const luaL_Reg* list, int upvalues) {
    if (upvalues < 0) upvalues = 0;
    int n = 0;
    for (const luaL_Reg* r = list; r && r->name; ++r) ++n;
    lua_createtable(L, 0, n);
    lua_insert(L, -(upvalues + 1));  // the table goes below the shared upvalues
    for (const luaL_Reg* r = list; r && r->name; ++r) {
        for (int i = 0; i < upvalues; ++i) lua_pushvalue(L, -upvalues);
        lua_pushcclosure(L, r->func, upvalues);
        lua_setfield(L, -(upvalues + 2), r->name);
    }
    lua_pop(L, upvalues);
    return 1;
}

void qbind_register_library(lua_State* L, const char* name, const luaL_Reg* list, int upvalues) {
    qbind_new_library(L, list, upvalues);
    lua_setglobal(L, name);
}

void qbind_arg_check(lua_State* L, bool condition, int arg, const char* message) {
    if (!condition) luaL_argerror(L, arg, message);
}

// The absolute index of a value inside -top..top (not 0), or 0.
static int checked_index(lua_State* L, int index) {
    int top = lua_gettop(L);
    if (index == 0 || index > top || index < -top) return 0;
    return index > 0 ? index : top + index + 1;
}

bool qbind_read_uint(lua_State* L, int index, unsigned int* out) {
    int i = checked_index(L, index);
    if (!i) return false;
    *out = qbind_double_to_uint32(luaL_checknumber(L, i));
    return true;
}

int qbind_read_sint_opt(lua_State* L, bool present, int index, int* out, int def) {
    if (!present || lua_isnil(L, index)) {
        *out = def;
        return 1;
    }
    if (!lua_isnumber(L, index)) {
        zorcstring type = qbind_type_name(L, index);
        lua_pushfstring(L, "[qbind_base] read sint index %d expect sint, got %s", index, type.c_str());
        lua_error(L);
    }
    *out = qbind_double_clamp32(lua_tonumber(L, index), INT32_MIN, INT32_MAX);
    return 1;
}

bool qbind_read_cstring_range(lua_State* L, int index, zorcstring& out, int start, int count) {
    int i = checked_index(L, index);
    if (!i) return false;
    int t = lua_type(L, i);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    size_t length = 0;
    const char* s = lua_tolstring(L, i, &length);
    if (start < 0) start = 0;
    if (static_cast<size_t>(start) >= length) return false;
    size_t rest = length - static_cast<size_t>(start);
    size_t n = (count < 0 || static_cast<size_t>(count) > rest) ? rest : static_cast<size_t>(count);
    out.assign(s + start, static_cast<int>(n));
    return true;
}

zorcstring qbind_type_name(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE: return "none";
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return "bool";
        case LUA_TLIGHTUSERDATA: return "pointer";
        case LUA_TNUMBER: return "number";
        case LUA_TSTRING: return "cstring";
        case LUA_TTABLE: return "table";
        case LUA_TFUNCTION: return "function";
        case LUA_TTHREAD: return "threed";
        case LUA_TUSERDATA: break;
        default: return "unknown";
    }
    qbind_stack_guard guard(L);
    if (!lua_getmetatable(L, index)) return "unknown";
    lua_getfield(L, LUA_REGISTRYINDEX, kTypeTable);
    if (!lua_istable(L, -1)) return "unknown";
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TSTRING) return "unknown";
    size_t length = 0;
    const char* name = lua_tolstring(L, -1, &length);
    return zorcstring(name, static_cast<int>(length));
}

// ---------------------------------------------------------------- refusals

namespace {

// The refusals written so far (each function and script line once), until the
// state closes: the next game's are its own.
struct refusal_state {
    std::set<std::string> said;
};

std::mutex& refusal_lock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

refusal_state& refusals() {
    static refusal_state* s = new refusal_state();
    return *s;
}

}  // namespace

void qbind_forget_refusals(lua_State*, void*) {
    std::lock_guard<std::mutex> hold(refusal_lock());
    zor_state_renew(refusals());
}

void qbind_warn_refused(lua_State* L, const char* function, const std::string& reason) {
    std::string where = "?";
    lua_Debug ar;
    if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar) && ar.currentline > 0)
        where = std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
    {
        std::lock_guard<std::mutex> hold(refusal_lock());
        // A bounded record: a script that refuses from ever new places still
        // writes each line once up to here, then nothing more.
        std::set<std::string>& said = refusals().said;
        if (said.size() >= 4096 || !said.insert(std::string(function) + "\n" + where).second) return;
    }
    std::fprintf(stderr, "vantrel: warning: %s: %s (%s)\n", function, reason.c_str(), where.c_str());
}

std::string qbind_file_reason(const zorcstringref& path) {
    const std::string text(path.get_data() ? path.get_data() : "", path.get_data() ? size_t(path.get_length()) : 0);
    return (zor_file_exists(path) ? "cannot decode \"" : "cannot read \"") + text + "\"";
}

std::string qbind_type_reason(lua_State* L, int index, const char* wanted) {
    return "argument " + std::to_string(index) + " is " + (lua_isnone(L, index) ? "missing" : std::string("a ") +
           luaL_typename(L, index)) + ", not " + wanted;
}
