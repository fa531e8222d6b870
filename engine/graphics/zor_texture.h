// The texture handle that drawables and scripts hold, the engine's one entry
// into texture loading (the bytes' magic picks the reader, never a file
// name), texture addresses inside larger files and the process-wide cache
// of "tex" textures loaded from such addresses.
#pragma once

#include <cstdint>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/graphics/zor_texture_readers.h"

// A byte range of a file: path, offset, size and a hash over the three.
struct zor_texture_addr {
    zorcstring path;
    int32_t offset = 0;
    int32_t size = 0;
    uint32_t hash = 0;

    zor_texture_addr() {}
    // The hash runs h = h * 31 + byte over the path's bytes, then the offset
    // and the size, each as four little-endian bytes.
    zor_texture_addr(const zorcstring& path, int32_t offset, int32_t size);
    uint32_t get_hash() const { return hash; }
    bool operator==(const zor_texture_addr& o) const;
};

class zor_texture2d_cache_item {
public:
    virtual ~zor_texture2d_cache_item() {}
    virtual zor_texture_addr get_address() const = 0;
};

// The process-wide cache (1024 buckets) of live "tex" textures loaded by
// address. Non-owning; main thread only.
zor_table<zor_texture_addr, zor_texture2d_cache_item*>& zor_texture_cache();

// A "tex" texture that is listed in the cache under its address while it lives.
class zor_texture2d_tex_cache_item : public zor_texturetex, public zor_texture2d_cache_item {
public:
    // Added to the cache at once; left out when an equal address is present.
    explicit zor_texture2d_tex_cache_item(const zor_texture_addr& address);
    // Removes the cache entry of an equal address.
    ~zor_texture2d_tex_cache_item() override;
    const char* get_class_name() const override { return "zor_texture2d_tex_cache_item"; }
    zor_texture_addr get_address() const override { return maddress; }

private:
    zor_texture_addr maddress;
};

// Which reader the magic of some bytes chooses.
enum zor_texture_kind {
    zor_texture_kind_none = 0,
    zor_texture_kind_png,
    zor_texture_kind_pkm,
    zor_texture_kind_dds,
    zor_texture_kind_tex1,
    zor_texture_kind_tex,
    zor_texture_kind_pvr,
};
// The plain order: PNG, PKM, DDS, tex1, tex, then PVR.
zor_texture_kind zor_texture_sniff(const zor_buffer& bytes);
// The order for bytes mapped from an address: PVR, tex1, tex, DDS, PNG, PKM.
zor_texture_kind zor_texture_sniff_addr(const zor_buffer& bytes);

class zor_texture : public zor_object {
public:
    zor_texture() {}
    explicit zor_texture(zor_texture2d* texture);
    zor_texture(const zor_texture& o);
    zor_texture& operator=(const zor_texture& o);
    ~zor_texture() override;
    const char* get_class_name() const override { return "zor_texture"; }

    virtual bool is_valid() const { return bool(mptexture); }
    // Lets the held texture go and empties the handle.
    virtual void clear();
    // Maps (path, offset, size) and reads it; false keeps the old texture.
    virtual bool load_from_addr(const zor_texture_addr& address);
    // 1 when a texture was made; 0 otherwise. A failed CCZ inflation keeps
    // the old texture; bytes of no known format empty the handle.
    virtual int load_from_buffer(const zor_buffer& bytes);

    void set_texture2d(zor_texture2d* texture);
    zor_texture2d* get_texture2d() const { return mptexture.get(); }

    static zor_texture create_from_buffer(const zor_buffer& bytes);
    static zor_texture create_from_file(const zorcstringref& path);
    static zor_texture create_bitmap(const zor_size& size, int pixelformat);

private:
    zor_ref<zor_texture2d> mptexture;
};
