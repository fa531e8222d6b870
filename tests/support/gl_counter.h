// Counts selected GL calls by wrapping entries of the engine's GL call table
// (zor_gl); every wrapped call still reaches the real GL. Install one only
// while no other thread draws; the destructor puts the real table back.
#pragma once

#include <atomic>

namespace vtest {

struct gl_counts {
    std::atomic<int> use_program{0};
    std::atomic<int> enable_blend{0};
    std::atomic<int> disable_blend{0};
    std::atomic<int> blend_func{0};
    std::atomic<int> create_program{0};
    std::atomic<int> create_shader{0};
    std::atomic<int> draw_elements{0};
    std::atomic<int> delete_textures{0};
    std::atomic<int> pixel_store_unpack1{0};
    std::atomic<int> flush{0};
    std::atomic<int> bind_texture{0};
    std::atomic<int> clear{0};
    std::atomic<int> buffer_data{0};      // glBufferData of vertex (array) buffers
    std::atomic<int> buffer_sub_data{0};  // glBufferSubData of vertex (array) buffers
    // glDrawElements whose indices came from client memory (no element buffer bound).
    std::atomic<int> draw_client_indices{0};
    void reset();
};

class gl_counter {
public:
    gl_counter();
    ~gl_counter();
    gl_counter(const gl_counter&) = delete;
    gl_counter& operator=(const gl_counter&) = delete;
    gl_counts& counts();
    // When set, glCreateShader answers 0 (a driver out of shader names).
    static void fail_create_shader(bool on);
};

}  // namespace vtest
