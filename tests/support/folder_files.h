// A file interface over a real temporary folder: each virtual root
// ("/document/", "/resource/", ...) is a sub-folder of it. Tests of code that
// reads and writes virtual paths run against real files through it; the
// folder goes with the object.
#pragma once

#include <string>

#include "testkit.h"
#include "zorsystem/src/zor_folder_files.h"

namespace vtest {

namespace detail {
struct temp_holder {
    temp_dir mdir;
};
}  // namespace detail

class folder_files : private detail::temp_holder, public zor_folder_files {
public:
    folder_files() : zor_folder_files(mdir.path()) {}
};

}  // namespace vtest
