// The shell's launch as the shell tests make it: headless, its folders in
// a temporary folder, the kit's fake services and a fake application.
#pragma once

#include "fake_platform.h"
#include "testkit.h"
#include "shell/zor_app_delegate.h"

namespace vtest {

// A headless view of width x height pixels; the folders res, data and cache
// of tmp; the fakes' services; engine; a fake_app. Tests change what they
// need after.
inline zor_launch_options headless_launch(const temp_dir& tmp, fake_platform& fakes, zor_engine* engine,
                                          int width = 96, int height = 64) {
    zor_launch_options o;
    o.render.headless = true;
    o.render.width = width;
    o.render.height = height;
    o.roots.resource = tmp.file("res");
    o.roots.data_home = tmp.file("data");
    o.roots.cache_home = tmp.file("cache");
    o.services = fakes.table();
    o.engine = engine;
    // The settings table as a launch reads it.
    o.settings = zor_settings::from_environment();
    o.make_app = [] { return new fake_app(); };
    return o;
}

}  // namespace vtest
