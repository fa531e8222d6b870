// Forward declarations of the value types that cross the platform boundary.
// The platform interfaces only name these types; whoever implements or calls an
// operation includes the full definition from its owning header.
#pragma once

class zorcstring;
class zorcstringref;
class zor_time;
class zor_buffer;
struct zor_size;
struct zor_rect;
struct zor_ipv4;
class zor_matrix4f;
struct zor_color4f;
struct zor_premultiply_color4f;
class zor_blend_func;
struct zor_vertices;
struct zor_vindices;
class zor_texture2d;
class zor_particle_quads;
class zor_kept_quads;
struct zor_bitmap;
struct zor_file_info;
struct zor_file_stat;

template <typename T> class zor_array;
template <typename K, typename V> class zor_table;
