/*
 * Checks virtual paths and pack names that arrive as outside input, and rewrites accepted paths
 * into one canonical form. zor_file_normalize walks the path one slash-separated component at a
 * time. The first component must be one of zor_file_root_names, and any "." or ".." component
 * refuses the path, so the canonical result stays under its root. zor_file_is_readonly then needs
 * only a prefix compare on that form. zor_file_is_plain_name guards single names that are joined
 * under a pack folder.
 */
#include "engine/core/zor_file_path.h"

#include <cstring>

const char* const zor_file_root_names[8] = {
    "resource", "document", "temporal", "cache", "music", "movie", "image", "share",
};

static bool is_root_name(const char* s, std::size_t n) {
    for (const char* root : zor_file_root_names) {
        if (std::strlen(root) == n && std::memcmp(root, s, n) == 0) return true;
    }
    return false;
}

bool zor_file_normalize(const char* path, std::size_t length, std::string& out, bool allow_top) {
    if (path == nullptr || length == 0 || path[0] != '/') return false;
    if (std::memchr(path, '\0', length) != nullptr) return false;
    if (std::memchr(path, '\\', length) != nullptr) return false;

    std::string result;
    result.reserve(length + 1);
    bool have_root = false;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < length && path[i] != '/') ++i;
        std::size_t n = i - start;
        // Reached only after trailing slashes, so "/document/a/" stops here with result
        // "/document/a".
        if (n == 0) break;
        const char* part = path + start;
        if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        if (!have_root) {
            // A root is named with its slash: "/document" alone is no path.
            if (!is_root_name(part, n) || i == length) return false;
            have_root = true;
        }
        result.push_back('/');
        result.append(part, n);
    }
    if (!have_root) {
        if (!allow_top) return false;
        out = "/";
        return true;
    }
    // Without "." and ".." components the path cannot leave its root; the
    // root folder itself keeps its slash so it stays a valid virtual path.
    if (result.find('/', 1) == std::string::npos) result.push_back('/');
    out.swap(result);
    return true;
}

bool zor_file_is_readonly(const std::string& canonical) {
    return canonical.compare(0, 10, "/resource/") == 0;
}

bool zor_file_is_plain_name(const char* name, std::size_t length) {
    if (name == nullptr || length == 0) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '\0' || c == '/' || c == '\\') return false;
        // Any two dots in a row refuse the name, so "a..b" fails as well as "..".
        if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
    }
    return !(length == 1 && name[0] == '.');
}
