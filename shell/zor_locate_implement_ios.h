// Location: this platform offers none.
#pragma once

#include "engine/core/zor_locate_interface.h"

// Reports location as unavailable: is_valid answers 0, a start fails with -1, and stop or update
// do nothing.
class zor_locate_implement_ios : public zor_locate_interface {
public:
    int is_valid() override { return 0; }
    int locate_start() override { return -1; }
    void locate_stop() override {}
    void locate_update() override {}
};
