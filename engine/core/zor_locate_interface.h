// Location service. Not provided on this platform: is_valid answers 0,
// locate_start answers -1, the other two do nothing. No engine code calls it.
#pragma once

#include "engine/core/zor_sys_interface.h"

class zor_locate_interface : public zor_sys_interface {
public:
    virtual int locate_start() = 0;
    virtual void locate_stop() = 0;
    virtual void locate_update() = 0;
};
