// Platform file access over virtual paths ("/document/...", "/resource/...").
// Results: 0 on success and -1 on failure unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_file_interface : public zor_sys_interface {
public:
    // 1 when the path begins with one of the eight roots (case-sensitive); 0 otherwise.
    virtual int is_valid_path(const zorcstringref& path) = 0;
    // 1 when a file (not a folder) is there.
    virtual int is_file(const zorcstringref& path) = 0;
    virtual int delete_file(const zorcstringref& path) = 0;
    // 0 nothing there, 1 file, 2 folder.
    virtual int get_kind(const zorcstringref& path) = 0;
    // The file's size in bytes, -1 when nothing is there.
    virtual int length_file(const zorcstringref& path) = 0;
    // 0 after filling the record, otherwise the platform's non-zero error.
    virtual int status_file(const zorcstringref& path, zor_file_stat& status) = 0;
    virtual int copy_file(const zorcstringref& source, const zorcstringref& destination) = 0;
    virtual int move_file(const zorcstringref& source, const zorcstringref& destination) = 0;
    // The size read (the handle then holds the bytes); -1 for an empty path or a failure.
    virtual int load_file(const zorcstringref& path, zor_buffer& out) = 0;
    // The size written; -1 for an empty path, an empty buffer or a failure. The file
    // is replaced in one step and excluded from device backups.
    virtual int save_file(const zorcstringref& path, const zor_buffer& data) = 0;
    virtual int copy_folder(const zorcstringref& source, const zorcstringref& destination) = 0;
    virtual int move_folder(const zorcstringref& source, const zorcstringref& destination) = 0;
    // Parents are created too.
    virtual int create_folder(const zorcstringref& path) = 0;
    // Removes the folder with its contents.
    virtual int remove_folder(const zorcstringref& path) = 0;
    // 1 folder, 0 not a folder, -1 empty path.
    virtual int is_folder(const zorcstringref& path) = 0;
    // Removes every entry inside the folder; -1 when not a folder or a removal fails.
    virtual int clear_folder(const zorcstringref& path) = 0;
    // Total size of the files below the folder (a file's own size); 0 when nothing
    // is there; -1 for an empty path.
    virtual int64_t length_folder(const zorcstringref& path) = 0;
    // Appends the entries whose names match the comma-separated wildcard pattern;
    // answers the number appended, -1 when the path is not a folder. "/" with the
    // flag bit 2 lists the eight roots.
    virtual int list_file(const zorcstringref& path, int flags, const zorcstringref& pattern,
                          zor_array<zor_file_info>& out) = 0;
    // The mapped size (the handle refers to the mapped bytes), -1 on failure.
    virtual int map_file(zor_buffer& out, const zorcstringref& path) = 0;
    virtual int map_file_part(zor_buffer& out, const zorcstringref& path, int offset, int length) = 0;
    // Nothing to expand on this platform: 0, the array stays empty.
    virtual int need_expand(zor_array<zorcstring>& out) = 0;
    virtual int expand_file(const zorcstringref& path) = 0;
};
