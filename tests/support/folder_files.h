// A file interface over a real folder: each virtual root ("/document/",
// "/resource/", ...) is a sub-folder of a temporary folder. Tests of code that
// reads and writes virtual paths run against real files through it.
#pragma once

#include <string>

#include "engine/core/zor_file_interface.h"
#include "testkit.h"

namespace vtest {

class folder_files : public zor_file_interface {
public:
    folder_files();  // makes the eight root folders in a fresh temp folder
    ~folder_files() override;

    // The real path behind a virtual one ("" when it names no root).
    std::string real(const std::string& virtual_path) const;
    const std::string& base() const { return mdir.path(); }

    int is_valid() override { return 1; }
    int is_valid_path(const zorcstringref& path) override;
    int is_file(const zorcstringref& path) override;
    int delete_file(const zorcstringref& path) override;
    int get_kind(const zorcstringref& path) override;
    int length_file(const zorcstringref& path) override;
    int status_file(const zorcstringref& path, zor_file_stat& status) override;
    int copy_file(const zorcstringref& source, const zorcstringref& destination) override;
    int move_file(const zorcstringref& source, const zorcstringref& destination) override;
    int load_file(const zorcstringref& path, zor_buffer& out) override;
    int save_file(const zorcstringref& path, const zor_buffer& data) override;
    int copy_folder(const zorcstringref& source, const zorcstringref& destination) override;
    int move_folder(const zorcstringref& source, const zorcstringref& destination) override;
    int create_folder(const zorcstringref& path) override;
    int remove_folder(const zorcstringref& path) override;
    int is_folder(const zorcstringref& path) override;
    int clear_folder(const zorcstringref& path) override;
    int64_t length_folder(const zorcstringref& path) override;
    int list_file(const zorcstringref& path, int flags, const zorcstringref& pattern,
                  zor_array<zor_file_info>& out) override;
    int map_file(zor_buffer& out, const zorcstringref& path) override;
    int map_file_part(zor_buffer& out, const zorcstringref& path, int offset, int length) override;
    int need_expand(zor_array<zorcstring>& out) override;
    int expand_file(const zorcstringref& path) override;

    // Makes the next save_file fail (to test what callers do then).
    void fail_next_save() { mfail_save = true; }
    // How many calls named a path outside the roots or with a "." or ".."
    // component. Such calls are refused here too, so a test can never
    // reach files outside the temporary folder.
    int bad_paths() const { return mbad_paths; }

private:
    std::string real_of(const zorcstringref& path) const;
    temp_dir mdir;
    bool mfail_save = false;
    mutable int mbad_paths = 0;
};

}  // namespace vtest
