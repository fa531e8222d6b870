/*
 * Builds the resource, data and cache roots inside the temporary folder, creating every directory
 * before returning the paths.
 */
#include "folder_files.h"

#include <filesystem>

namespace vtest {

zor_file_roots detail::temp_holder::temp_roots() const {
    zor_file_roots r;
    r.resource = mdir.path() + "/resource";
    r.data_home = mdir.path() + "/xdg-data/vantrel";
    r.cache_home = mdir.path() + "/xdg-cache/vantrel";
    // Every root exists from the start, as on a device.
    std::error_code ec;
    // The error_code overloads do not throw and ec is never read, so one failed create skips
    // nothing.
    std::filesystem::create_directories(r.resource, ec);
    for (const char* root : {"document", "music", "movie", "image", "share"})
        std::filesystem::create_directories(r.data_home + "/" + root, ec);
    for (const char* root : {"temporal", "cache"}) std::filesystem::create_directories(r.cache_home + "/" + root, ec);
    return r;
}

}  // namespace vtest
