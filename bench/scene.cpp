// The scene graph's frame costs over 10,000 texture-like nodes: drawing with
// every matrix clean, drawing with every matrix dirty, and hit-collecting one
// touch. Each is measured against a flat peer in the same run that does the
// same work without a tree (precomputed matrices in a plain array, the same
// command list appends, the same quad test), and reports time and heap
// allocations per frame.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "benchkit.h"
#include "engine/core/zor_list.h"
#include "engine/core/zor_render_sink.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/scene/zor_drawable_container.h"
#include "engine/scene/zor_drawable_scene.h"

// ---- allocation counting ------------------------------------------------------

namespace {
// Counts every call to the replaced operator new below; relaxed order is enough since only totals
// are read, before and after a frame.
std::atomic<long> g_allocations{0};
}

// Zero-byte requests are raised to one byte so each call still yields a distinct non-null pointer.
// A failed malloc throws std::bad_alloc, as the standard form must.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The array and nothrow forms route through the counting path, so each allocation counts exactly
// once.
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Every form allocates with malloc, so every delete frees; the sized forms ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// 10,000 nodes in 100 columns make 100 rows; at 32 units a side the grid covers 3200 by 3200, the
// screen size set in main.
constexpr int node_count = 10000;
constexpr int columns = 100;
constexpr float side = 32.0f;

// One quad shared by every sprite and the flat peer; init_quad must run before any draw reads it.
zor_vertex g_quad[4];
uint16_t g_indices[6] = {0, 1, 2, 2, 3, 0};

// Corners go (0,0), (side,0), (side,side), (0,side), with texture coordinates 0 to 1 matching, and
// white colour.
void init_quad() {
    for (auto& v : g_quad) v = zor_vertex{0, 0, 0, 0, 0, 1, 1, 1, 1};
    g_quad[1].x = g_quad[2].x = side;
    g_quad[2].y = g_quad[3].y = side;
    g_quad[1].u = g_quad[2].u = 1;
    g_quad[2].v = g_quad[3].v = 1;
}

// Records into a frame command list, as the shell's renderer does.
class list_renderer : public zor_render_sink {
public:
    list_renderer() : zor_render_sink(zor_size{}) {}
    void push_shader_clip(const zor_matrix4f& m, const zor_rect& r) override { list.append_push_shader_clip(m, r); }
    void push_global_clip(const zor_size& s) override { list.append_push_global_clip(s); }
    void pop_clip() override { list.append_pop_clip(); }
    void clear(const zor_color4f& c) override { list.append_clear(c); }
    void logica_resize(const zor_size& s) override { list.append_logica_resize(s); }
    void drawrect2(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b, const zor_rect& r,
                   const zor_color4f& c) override {
        list.append_drawrect2(v, w, b, r, c);
    }
    void draw_alone_texture(const zor_matrix4f& v, const zor_matrix4f& w, const zor_blend_func& b,
                            const zor_vertices& vs, const zor_vindices& is, zor_texture2d* t,
                            const zor_premultiply_color4f& mix, float a) override {
        list.append_draw_alone_texture(v, w, b, vs, is, t, mix, a);
    }

    zor_glcommand_list list;
};

// A textured quad the way a sprite draws one (no texture object: the
// command is recorded all the same).
class sprite : public zor_drawable_node {
public:
    // Bounds are the 32 by 32 square at the local origin, and the frame is derived from them once,
    // as the bounds never change.
    sprite() {
        mbounds = zor_rect{0, 0, 0, side, side, 0};
        mframe = compute_frame(mbounds);
    }
    const char* get_class_name() const override { return "bench_sprite"; }
    int get_type_id() const override { return zor_drawable_type_texture; }
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override {
        float effective;
        // begin_draw decides whether this node records anything and yields the alpha to draw with.
        // When it answers false, no command is recorded.
        if (!begin_draw(parent, view_rect, dirty, alpha, &mbounds, effective)) return;
        renderer->draw_alone_texture(view, mworld, blend_for_mode(mblend_mode), zor_vertices(g_quad, 4),
                                     zor_vindices(g_indices, 6), nullptr, compose_color(color, mmix_color),
                                     effective);
        draw_border(renderer, view);
    }
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override {
        // A dirty parent marks the hit matrix stale even when the node then returns early. The
        // flag stays set, so the matrix is recomputed on the next touch that reaches it.
        if (dirty) mhit_dirty = 1;
        if (!mvisible || !is_touch_enable()) return;
        if (mhit_dirty) {
            compute_hit_matrix(parent_hit);
            mhit_dirty = 0;
        }
        if (hit_test_point(point, mbounds)) hits.append(this);
    }
};

struct flat_quad {
    zor_spot position;
    zor_matrix4f world;
};

// Times the frames with best_seconds and returns seconds per frame. It then runs one extra untimed
// frame(0) and counts only that frame's allocations.
template <typename F>
double timed_frames(int frames, long& allocations, F frame) {
    double best = vbench::best_seconds([&] {
        for (int i = 0; i < frames; ++i) frame(i);
    });
    const long before = g_allocations.load();
    frame(0);
    allocations = g_allocations.load() - before;
    return best / frames;
}

void report(const char* name, double ours, long ours_alloc, double peer, long peer_alloc) {
    vbench::report(name, ours, peer, "flat array");
    std::printf("%-40s ours %ld allocations/frame | flat array %ld allocations/frame\n", "", ours_alloc, peer_alloc);
}

}  // namespace

int main() {
    init_quad();
    // The screen equals the grid, so every quad passes the visibility test in both paths.
    const zor_size screen{3200, 3200, 0};
    zor_drawable_scene scene;
    scene.set_size(screen);
    // 100 rows of 100 sprites, each row in its own container.
    std::vector<sprite*> sprites;
    // Rows sit at y = r * 32 and their children at x = c * 32, so each sprite lands where the flat
    // peer puts index r * 100 + c.
    for (int r = 0; r < node_count / columns; ++r) {
        auto* row = new zor_drawable_container();
        row->set_position(zor_spot{0, r * side, 0});
        for (int c = 0; c < columns; ++c) {
            auto* s = new sprite();
            s->set_position(zor_spot{c * side, 0, 0});
            row->append_child(s);
            sprites.push_back(s);
        }
        scene.append_child(row);
    }
    std::vector<flat_quad> flat(node_count);
    for (int i = 0; i < node_count; ++i) {
        // For example i = 250 gives column 50, row 2, so the position is (1600, 64).
        flat[i].position = zor_spot{(i % columns) * side, (i / columns) * side, 0};
        flat[i].world = zor_matrix4f::make_translate(flat[i].position.x, flat[i].position.y, 0);
    }
    const zor_rect view{0, 0, 0, screen.w, screen.h, 0};
    const zor_matrix4f scene_matrix = scene.get_scene_matrix();
    const zor_blend_func blend = zor_blend_func::for_mode(0);
    const zor_premultiply_color4f neutral(0, 0, 0, 1);

    list_renderer ours_render, peer_render;
    const int frames = 20;
    long ours_alloc = 0, peer_alloc = 0;

    // Clean: nothing moved since the last frame.
    scene.render(&ours_render);
    ours_render.list.clear();
    double ours = timed_frames(frames, ours_alloc, [&](int) {
        scene.render(&ours_render);
        ours_render.list.clear();
    });
    double peer = timed_frames(frames, peer_alloc, [&](int) {
        for (const auto& q : flat) {
            if (!zor_drawable_node::is_rect_visible(zor_rect{0, 0, 0, side, side, 0}, q.world, view)) continue;
            peer_render.draw_alone_texture(scene_matrix, q.world, blend, zor_vertices(g_quad, 4),
                                           zor_vindices(g_indices, 6), nullptr, neutral, 1.0f);
        }
        peer_render.list.clear();
    });
    report("draw 10,000 sprites, clean", ours, ours_alloc, peer, peer_alloc);

    // Dirty: every sprite moved, so every world matrix is recomputed.
    ours = timed_frames(frames, ours_alloc, [&](int f) {
        // dx alternates 0 and 1, so each frame moves every sprite and no set_x leaves its value
        // unchanged.
        const float dx = (f & 1) ? 1.0f : 0.0f;
        for (int i = 0; i < node_count; ++i) sprites[i]->set_x((i % columns) * side + dx);
        scene.render(&ours_render);
        ours_render.list.clear();
    });
    peer = timed_frames(frames, peer_alloc, [&](int f) {
        const float dx = (f & 1) ? 1.0f : 0.0f;
        const zor_matrix4f id;
        for (int i = 0; i < node_count; ++i) {
            flat_quad& q = flat[i];
            q.position.x = (i % columns) * side + dx;
            // Multiplying by identity leaves q.world equal to t, but it still spends the matrix
            // products on every node.
            const zor_matrix4f t = zor_matrix4f::make_translate(q.position.x, q.position.y, 0);
            q.world.set_multiply_product(id, t, id);
            q.world.multiply_by_matrix(id);
            if (!zor_drawable_node::is_rect_visible(zor_rect{0, 0, 0, side, side, 0}, q.world, view)) continue;
            peer_render.draw_alone_texture(scene_matrix, q.world, blend, zor_vertices(g_quad, 4),
                                           zor_vindices(g_indices, 6), nullptr, neutral, 1.0f);
        }
        peer_render.list.clear();
    });
    report("draw 10,000 sprites, all dirty", ours, ours_alloc, peer, peer_alloc);

    // Hit collection of one touch over the grid (matrices clean).
    const zor_spot touch{1601, 1601, 0};
    // One path is reused across frames and cleared after its count is read.
    zor_drawable_touch_dispatcher_stack path;
    int ours_hits = 0, peer_hits = 0;
    ours = timed_frames(frames, ours_alloc, [&](int) {
        scene.collect_hit_path(touch, zor_matrix4f_identity, &scene, path);
        ours_hits = path.get_count();
        path.clear();
    });
    peer = timed_frames(frames, peer_alloc, [&](int) {
        int found = -1;
        // The loop never breaks, so every quad is tested; found keeps the last index that holds
        // the touch.
        for (int i = 0; i < node_count; ++i) {
            const zor_matrix4f& m = flat[i].world;
            if (zor_point_in_quad(m.transform_point(zor_spot{0, 0, 0}), m.transform_point(zor_spot{side, 0, 0}),
                                  m.transform_point(zor_spot{side, side, 0}), m.transform_point(zor_spot{0, side, 0}),
                                  touch))
                found = i;
        }
        // The peer's count is 3 when some quad holds the touch and 1 otherwise. That count is
        // checked against the tree's path count below.
        peer_hits = found >= 0 ? 3 : 1;
    });
    if (ours_hits != peer_hits) std::printf("hit paths differ: %d vs %d\n", ours_hits, peer_hits);
    report("hit-collect one touch over 10,000", ours, ours_alloc, peer, peer_alloc);
    return 0;
}
