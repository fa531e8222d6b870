// A file interface over real folders: each virtual root ("/document/",
// "/resource/", ...) is a sub-folder of one base folder, unless set_root
// points it at a folder of its own. Paths outside the roots, or with a "." or
// ".." component, are refused.
#pragma once

#include <map>
#include <string>

#include "engine/core/zor_file_interface.h"

class zor_folder_files : public zor_file_interface {
public:
    // Makes the eight root folders below base (when they are missing).
    explicit zor_folder_files(const std::string& base);
    ~zor_folder_files() override;

    // Serves the root (a name such as "resource") from the folder instead.
    void set_root(const std::string& root, const std::string& folder);

    // The real path behind a virtual one ("" when it names no root).
    std::string real(const std::string& virtual_path) const;
    const std::string& base() const { return mbase; }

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

    // Makes the next save_file fail (to see what callers do then).
    void fail_next_save() { mfail_save = true; }
    // How many calls named a path outside the roots or with a "." or ".."
    // component.
    int bad_paths() const { return mbad_paths; }

private:
    std::string real_of(const zorcstringref& path) const;
    std::string mbase;
    std::map<std::string, std::string> mroots;
    bool mfail_save = false;
    mutable int mbad_paths = 0;
};
