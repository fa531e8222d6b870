// The engine's file layer: thin operations over the platform file interface,
// packs (named folders looked up among the user's documents first, then the
// shipped resources) and the records the platform fills.
//
// Every path is checked and brought to its canonical form here before it
// reaches the platform (zor_file_path.h); a refused path answers the
// operation's failure value. Nothing under "/resource/" is ever written,
// created or deleted through this layer.
#pragma once

#include <cstdint>

#include "engine/core/zor_array.h"
#include "engine/core/zorcstring.h"

class zor_buffer;
class zor_file_interface;

// One directory-listing entry.
struct zor_file_info {
    zorcstring path;   // the entry's full path as the platform gives it
    zorcstring name;   // the entry's name within its folder
    int reserved = 0;  // set to 0 by the platform
    int kind = 0;      // 0 not present, 1 file, 2 folder
};

// File status, filled by zor_file_interface::status_file.
struct zor_file_stat {
    int32_t dev = 0;
    uint64_t ino = 0;
    int32_t mode = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    int32_t rdev = 0;
    int32_t atime = 0;
    int32_t atimensec = 0;
    int32_t mtime = 0;
    int32_t mtimensec = 0;
    int32_t ctime = 0;
    int32_t ctimensec = 0;
    int64_t size = 0;
    uint32_t flags = 0;
    uint32_t gen = 0;
};

// Kinds of zor_file_info::kind and zor_file_interface::get_kind.
enum { ZOR_FILE_KIND_NONE = 0, ZOR_FILE_KIND_FILE = 1, ZOR_FILE_KIND_FOLDER = 2 };

// The file interface is given at engine set-up and taken back (null) at
// its shutdown; without one every call answers its failure.
int zor_file_init(zor_file_interface* platform);
zor_file_interface* zor_file_get_interface();

int zor_file_status(const zorcstringref& path, zor_file_stat& status);
bool zor_file_exists(const zorcstringref& path);
int64_t zor_file_length(const zorcstringref& path);
int zor_file_delete(const zorcstringref& path);
int zor_file_list(const zorcstringref& path, const zorcstringref& pattern, int flags,
                  zor_array<zor_file_info>& out);
int zor_file_load(const zorcstringref& path, zor_buffer& out);
int zor_file_save(const zorcstringref& path, const zor_buffer& data);
int zor_file_move(const zorcstringref& source, const zorcstringref& destination);
int zor_file_create_folder(const zorcstringref& path);
int zor_file_remove_folder(const zorcstringref& path);
bool zor_file_exists_folder(const zorcstringref& path);
int zor_file_map(zor_buffer& out, const zorcstringref& path);
int zor_file_map_part(zor_buffer& out, const zorcstringref& path, int offset, int length);
int zor_file_need_expand(zor_array<zorcstring>& out);
int zor_file_expand(const zorcstringref& path);

// Packs: pack P is "/document/P" and, for reading, also "/resource/P".
// Pack and file names are single plain names (no '/', '\\' or "..").
// `shipped`, when given, tells whether the bytes came from "/resource/".
int zor_pack_load_file(const zorcstringref& pack, const zorcstringref& name, zor_buffer& out,
                       bool* shipped = nullptr);
int zor_pack_save_file(const zorcstringref& pack, const zorcstringref& name, const zor_buffer& data);
bool zor_pack_exists(const zorcstringref& pack);
int zor_pack_create(const zorcstringref& pack);
int64_t zor_pack_length_file(const zorcstringref& pack, const zorcstringref& name);
bool zor_pack_exists_file(const zorcstringref& pack, const zorcstringref& name);
int zor_pack_delete_file(const zorcstringref& pack, const zorcstringref& name);
int zor_pack_delete(const zorcstringref& pack);
int zor_pack_cleans(const zorcstringref& pack);
int zor_pack_list_file(const zorcstringref& pack, const zorcstringref& pattern,
                       zor_array<zor_file_info>& out);
