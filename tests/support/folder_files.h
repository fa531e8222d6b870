// The shipped file interface (zor_file_implement_ios) over a temporary
// folder laid out as the user's homes: "/resource/" is <tmp>/resource, the
// data roots live in <tmp>/xdg-data/vantrel and the cache roots in
// <tmp>/xdg-cache/vantrel, as $XDG_DATA_HOME and $XDG_CACHE_HOME would place
// them. The folder goes with the object. The only test hook is a failure
// injection: fail_next_save.
#pragma once

#include <string>

#include "engine/core/zorcstring.h"
#include "testkit.h"
#include "shell/zor_file_implement_ios.h"

namespace vtest {

namespace detail {
struct temp_holder {
    temp_dir mdir;
    zor_file_roots temp_roots() const;
};
}  // namespace detail

class folder_files : private detail::temp_holder, public zor_file_implement_ios {
public:
    folder_files() : zor_file_implement_ios(temp_roots()) {}

    // The real path behind a virtual one ("" when it names no root).
    std::string real(const std::string& virtual_path) const {
        return native_path(zorcstringref(virtual_path.c_str(), int(virtual_path.size())));
    }
    const std::string& base() const { return mdir.path(); }

    // Makes the next save_file fail (to see what callers do then).
    void fail_next_save() { mfail_save = true; }
    int save_file(const zorcstringref& path, const zor_buffer& data) override {
        if (mfail_save) {
            mfail_save = false;
            return -1;
        }
        return zor_file_implement_ios::save_file(path, data);
    }

private:
    bool mfail_save = false;
};

}  // namespace vtest
