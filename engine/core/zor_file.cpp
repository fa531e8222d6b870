/*
 * Maps virtual paths onto the platform file interface installed by zor_file_init. Each path call
 * first canonicalises the path through zor_file_normalize, then hands the canonical form to the
 * interface. Calls that write (delete, save, move, folder create and remove) also refuse paths
 * that zor_file_is_readonly flags. Pack calls build paths from plain pack and file names under
 * "/document/" and "/resource/". Reads try the document copy first and fall back to the resource
 * copy, while writes and deletes touch only the document copy. Before init, or after init with
 * null, every path call fails.
 */
#include "engine/core/zor_file.h"

#include <string>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file_interface.h"
#include "engine/core/zor_file_path.h"

namespace {

// Set by init, dropped by the init of no interface at the engine's shutdown.
struct file_state {
    zor_file_interface* platform = nullptr;
};
file_state g_state;

// The canonical form of a virtual path, or false when it is refused.
bool canon(const zorcstringref& path, std::string& out, bool allow_top = false) {
    // A null interface, a null path or an empty path is refused before normalising. Only
    // zor_file_list passes allow_top as true.
    if (g_state.platform == nullptr || path.get_data() == nullptr || path.get_length() <= 0) return false;
    return zor_file_normalize(path.get_data(), static_cast<std::size_t>(path.get_length()), out, allow_top);
}

// The view borrows the string's bytes. Each caller therefore keeps its std::string alive across
// the platform call.
zorcstringref view(const std::string& s) {
    return zorcstringref(s.data(), static_cast<int>(s.size()));
}

bool plain(const zorcstringref& name) {
    return name.get_data() != nullptr && name.get_length() > 0 &&
           zor_file_is_plain_name(name.get_data(), static_cast<std::size_t>(name.get_length()));
}

// Both roots end in '/', so nothing is inserted between root and pack. For example, pack "p" and
// name "a.png" give "/document/p/a.png".
std::string join(const char* root, const zorcstringref& pack) {
    std::string s(root);
    s.append(pack.get_data(), static_cast<std::size_t>(pack.get_length()));
    return s;
}

std::string join(const char* root, const zorcstringref& pack, const zorcstringref& name) {
    std::string s = join(root, pack);
    s.push_back('/');
    s.append(name.get_data(), static_cast<std::size_t>(name.get_length()));
    return s;
}

// The folder of a pack among the documents or the resources.
std::string doc_dir(const zorcstringref& pack) { return join("/document/", pack); }
std::string res_dir(const zorcstringref& pack) { return join("/resource/", pack); }
std::string doc_file(const zorcstringref& pack, const zorcstringref& name) {
    return join("/document/", pack, name);
}
std::string res_file(const zorcstringref& pack, const zorcstringref& name) {
    return join("/resource/", pack, name);
}

const zorcstringref& all_pattern(const zorcstringref& pattern) {
    // The star is static, so the returned reference outlives the call.
    static const zorcstringref star("*", 1);
    return (pattern.get_data() == nullptr || pattern.get_length() <= 0) ? star : pattern;
}

}  // namespace

int zor_file_init(zor_file_interface* platform) {
    // Always answers 0. Passing null makes every later path call fail.
    g_state.platform = platform;
    return 0;
}

zor_file_interface* zor_file_get_interface() {
    return g_state.platform;
}

int zor_file_status(const zorcstringref& path, zor_file_stat& status) {
    std::string p;
    if (!canon(path, p)) return -1;
    return g_state.platform->status_file(view(p), status);
}

bool zor_file_exists(const zorcstringref& path) {
    std::string p;
    return canon(path, p) && g_state.platform->is_file(view(p)) > 0;
}

int64_t zor_file_length(const zorcstringref& path) {
    std::string p;
    if (!canon(path, p)) return -1;
    // Any kind other than file or folder has no length and gives -1.
    switch (g_state.platform->get_kind(view(p))) {
    case ZOR_FILE_KIND_FILE: return g_state.platform->length_file(view(p));
    case ZOR_FILE_KIND_FOLDER: return g_state.platform->length_folder(view(p));
    default: return -1;
    }
}

int zor_file_delete(const zorcstringref& path) {
    std::string p;
    // This call answers 1 or 0, not -1. The platform's 0 means success.
    if (!canon(path, p) || zor_file_is_readonly(p)) return 0;
    switch (g_state.platform->get_kind(view(p))) {
    case ZOR_FILE_KIND_FOLDER: return g_state.platform->remove_folder(view(p)) == 0 ? 1 : 0;
    case ZOR_FILE_KIND_FILE: return g_state.platform->delete_file(view(p)) == 0 ? 1 : 0;
    default: return 0;
    }
}

int zor_file_list(const zorcstringref& path, const zorcstringref& pattern, int flags,
                  zor_array<zor_file_info>& out) {
    std::string p;
    if (!canon(path, p, true)) return -1;
    // Results are gathered apart and appended only on success, so out keeps its earlier entries
    // and is never cleared.
    zor_array<zor_file_info> found;
    int rc = g_state.platform->list_file(view(p), flags, all_pattern(pattern), found);
    if (rc < 0) return rc;
    out.append(found);
    return 0;
}

int zor_file_load(const zorcstringref& path, zor_buffer& out) {
    std::string p;
    if (!canon(path, p)) return -1;
    return g_state.platform->load_file(view(p), out);
}

int zor_file_save(const zorcstringref& path, const zor_buffer& data) {
    std::string p;
    if (!canon(path, p) || zor_file_is_readonly(p)) return -1;
    return g_state.platform->save_file(view(p), data);
}

int zor_file_move(const zorcstringref& source, const zorcstringref& destination) {
    std::string s, d;
    if (!canon(source, s) || !canon(destination, d)) return -1;
    // Both ends must be writable. A move out of the read-only tree is refused too.
    if (zor_file_is_readonly(s) || zor_file_is_readonly(d)) return -1;
    return g_state.platform->move_file(view(s), view(d));
}

int zor_file_create_folder(const zorcstringref& path) {
    std::string p;
    if (!canon(path, p) || zor_file_is_readonly(p)) return 0;
    return g_state.platform->create_folder(view(p)) == 0 ? 1 : 0;
}

int zor_file_remove_folder(const zorcstringref& path) {
    std::string p;
    if (!canon(path, p) || zor_file_is_readonly(p)) return 0;
    return g_state.platform->remove_folder(view(p)) == 0 ? 1 : 0;
}

bool zor_file_exists_folder(const zorcstringref& path) {
    std::string p;
    return canon(path, p) && g_state.platform->is_folder(view(p)) > 0;
}

int zor_file_map(zor_buffer& out, const zorcstringref& path) {
    std::string p;
    if (!canon(path, p)) return -1;
    return g_state.platform->map_file(out, view(p));
}

int zor_file_map_part(zor_buffer& out, const zorcstringref& path, int offset, int length) {
    std::string p;
    // Negative offsets and lengths are refused before the platform sees them.
    if (!canon(path, p) || offset < 0 || length < 0) return -1;
    return g_state.platform->map_file_part(out, view(p), offset, length);
}

int zor_file_need_expand(zor_array<zorcstring>& out) {
    // There is no path to canonicalise, so only the interface itself is checked.
    return g_state.platform ? g_state.platform->need_expand(out) : -1;
}

int zor_file_expand(const zorcstringref& path) {
    std::string p;
    if (!canon(path, p)) return -1;
    return g_state.platform->expand_file(view(p));
}

// ---------------------------------------------------------------- packs

int zor_pack_load_file(const zorcstringref& pack, const zorcstringref& name, zor_buffer& out,
                       bool* shipped) {
    if (shipped) *shipped = false;
    if (!plain(pack) || !plain(name)) return -1;
    int rc = zor_file_load(view(doc_file(pack, name)), out);
    // Only a positive count counts as found. A document copy that loads 0 bytes or fails falls
    // through to the resource copy, and shipped becomes true only when that resource load returns
    // more than 0.
    if (rc > 0) return rc;
    rc = zor_file_load(view(res_file(pack, name)), out);
    if (shipped) *shipped = rc > 0;
    return rc;
}

int zor_pack_save_file(const zorcstringref& pack, const zorcstringref& name, const zor_buffer& data) {
    // Empty data is refused. The pack folder is created on demand before the save.
    if (!plain(pack) || !plain(name) || data.is_empty()) return -1;
    const std::string dir = doc_dir(pack);
    if (!zor_file_exists_folder(view(dir)) && zor_file_create_folder(view(dir)) != 1) return -1;
    return zor_file_save(view(doc_file(pack, name)), data);
}

bool zor_pack_exists(const zorcstringref& pack) {
    return plain(pack) && zor_file_exists_folder(view(doc_dir(pack)));
}

int zor_pack_create(const zorcstringref& pack) {
    return plain(pack) ? zor_file_create_folder(view(doc_dir(pack))) : 0;
}

int64_t zor_pack_length_file(const zorcstringref& pack, const zorcstringref& name) {
    if (!plain(pack) || !plain(name)) return -1;
    int64_t n = zor_file_length(view(doc_file(pack, name)));
    // An empty or missing document copy (0 or -1) falls back to the resource copy's length.
    if (n > 0) return n;
    return zor_file_length(view(res_file(pack, name)));
}

bool zor_pack_exists_file(const zorcstringref& pack, const zorcstringref& name) {
    if (!plain(pack) || !plain(name)) return false;
    return zor_file_exists(view(doc_file(pack, name))) || zor_file_exists(view(res_file(pack, name)));
}

int zor_pack_delete_file(const zorcstringref& pack, const zorcstringref& name) {
    if (!plain(pack) || !plain(name)) return 0;
    // Only the document copy is deleted. A resource copy of the same name still makes
    // zor_pack_exists_file answer true.
    return zor_file_delete(view(doc_file(pack, name)));
}

int zor_pack_delete(const zorcstringref& pack) {
    if (!plain(pack)) return 0;
    return zor_file_remove_folder(view(doc_dir(pack)));
}

int zor_pack_cleans(const zorcstringref& pack) {
    std::string p;
    if (!plain(pack) || !canon(view(doc_dir(pack)), p)) return 0;
    // The clear_folder call goes straight to the platform, with no read-only check here.
    return g_state.platform->clear_folder(view(p)) == 0 ? 1 : 0;
}

int zor_pack_list_file(const zorcstringref& pack, const zorcstringref& pattern,
                       zor_array<zor_file_info>& out) {
    if (!plain(pack)) return -1;
    // Flags 1 is passed for both listings and their results are ignored, so this answers 0 even
    // when a listing fails. A name present on both sides appears twice in out.
    zor_file_list(view(doc_dir(pack)), pattern, 1, out);
    zor_file_list(view(res_dir(pack)), pattern, 1, out);
    return 0;
}
