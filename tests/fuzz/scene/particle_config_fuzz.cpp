// A particle emitter's description maps a "kvo" table of editor keys onto
// the emitter's parameters. Any bytes, read as a "kvo" value or as values
// for the known keys, give a description whose particle count stays within
// the emitter's capacity and whose emission rate is not negative (a tiny
// lifespan gives an endless rate, which only fills the emitter at once),
// never a crash or an over-read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_data.h"
#include "engine/core/zor_memorystream.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_particle_config.h"

namespace {

const char* const k_keys[] = {
    "angle", "angleVariance", "duration", "finishParticleSize", "finishParticleSizeVariance", "gravityx",
    "gravityy", "maxRadius", "maxRadiusVariance", "minRadius", "particleLifespan", "particleLifespanVariance",
    "radialAccelVariance", "radialAcceleration", "rotatePerSecond", "rotatePerSecondVariance", "rotationEnd",
    "rotationEndVariance", "rotationStart", "rotationStartVariance", "sourcePositionVariancex",
    "sourcePositionVariancey", "speed", "speedVariance", "startParticleSize", "startParticleSizeVariance",
    "tangentialAccelVariance", "tangentialAcceleration", "blendFuncDestination", "blendFuncSource",
    "rotationIsDir", "yCoordFlipped", "emitterType", "maxParticles", "startColorRed", "finishColorAlpha"};
const int k_key_count = int(sizeof k_keys / sizeof k_keys[0]);

// A table of the known keys, each record of the input (key index, kind,
// four value bytes) setting one of them.
zor_data table_from(const uint8_t* data, size_t size) {
    zor_data value(ZOR_DATA_TABLE);
    zor_data_table* t = value.get_table();
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const char* key = k_keys[data[at] % k_key_count];
        uint32_t bits;
        std::memcpy(&bits, data + at + 2, 4);
        zor_data v;
        switch (data[at + 1] % 4) {
            case 0: v.set_int32(int32_t(bits)); break;
            case 1: {
                float f;
                std::memcpy(&f, &bits, 4);
                v.set_float(f);
                break;
            }
            case 2: v.set(reinterpret_cast<const char*>(data + at + 2), 4); break;
            default: v.set_int8(int8_t(bits)); break;
        }
        t->set(zor_data(key), v);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    zor_data value;
    if (data[0] & 1) {
        value = table_from(data + 1, size - 1);
    } else {
        const zor_buffer buffer(data + 1, int32_t(size - 1), ZOR_BUFFER_REFX);
        zor_memorystream stream(buffer);
        if (zor_data::read_kvo(value, &stream) != 0) return 0;
    }
    zor_drawable_particle_config c;
    const int r = c.load_from_data(value, zor_texture());
    if (c.max_particles < 0 || c.max_particles > zor_particle_max_capacity) std::abort();
    if (std::isnan(c.emission_rate) || c.emission_rate < 0) std::abort();
    if (r == 1 && c.emitter_type != zor_drawable_particle_config::type_gravity &&
        c.emitter_type != zor_drawable_particle_config::type_radial)
        std::abort();
    return 0;
}
