// The file platform interface over the local file system. The eight virtual
// roots lead to real folders: "/resource/" to the game's shipped resources
// (read-only), "/temporal/" and "/cache/" to folders under the user's cache
// home, every other root to a folder under the user's data home (never the
// user's own music or picture folders).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file_interface.h"

struct zor_game;

// Where the roots lead. A root whose folder is empty leads nowhere (reads
// find nothing, writes fail).
struct zor_file_roots {
    std::string resource;    // shipped resources
    std::string data_home;   // folder holding "document", "music", "movie", "image", "share"
    std::string cache_home;  // folder holding "temporal", "cache"

    // The roots of a game: resource is its folder, and the writable roots
    // lie in its own data and cache folders (zor_game_folders), so two games
    // never share a "/document/configure".
    static zor_file_roots for_game(const zor_game& game);
};

// A buffer block over a read-only private mapping of a file (or a range of it).
class zor_buffer_internal_mmap : public zor_buffer::internal {
public:
    // Maps [offset, offset + length) of the file (length -1: the whole file).
    // Null when the file cannot be opened or mapped, or the range does not lie
    // inside the file.
    static zor_buffer_internal_mmap* create(const std::string& native, int64_t offset, int64_t length);
    ~zor_buffer_internal_mmap() override;
    const char* get_class_name() const override { return "zor_buffer_internal_mmap"; }
    uint8_t* get_data() override { return mpdata; }
    int32_t get_size() override { return misize; }

private:
    zor_buffer_internal_mmap() {}
    int mfd = -1;
    uint8_t* mpdata = nullptr;
    int32_t misize = 0;
    void* mpmap = nullptr;
    size_t mmap_length = 0;
};

class zor_file_implement_ios : public zor_file_interface {
public:
    explicit zor_file_implement_ios(const zor_file_roots& roots);
    ~zor_file_implement_ios() override {}

    // The native path of a virtual path; "" for a path under no root, with a
    // "." or ".." component, a NUL or a backslash.
    std::string native_path(const zorcstringref& path) const;
    const zor_file_roots& roots() const { return mroots; }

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

private:
    // The native path for a write: "" also for paths on the read-only root.
    std::string writable_path(const zorcstringref& path) const;
    zor_file_roots mroots;
};

// The native path of a virtual path through the file interface the engine
// was set up with, when that is this implementation ("" otherwise); the font
// and sound implementations open files through it.
std::string zor_file_native_cpath_ios(const zorcstringref& path);
// 1 when a regular file is at the virtual path, else 0.
int zor_file_is_regular_ios(const zorcstringref& path);
