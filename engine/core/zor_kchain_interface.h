// Platform secure storage of small byte items under string keys.
#pragma once

#include "engine/core/zor_platform_types.h"
#include "engine/core/zor_sys_interface.h"

class zor_kchain_interface : public zor_sys_interface {
public:
    // 0 when stored (replacing an earlier item); -1 on failure, for an empty key or a null buffer.
    virtual int set(const zorcstringref& key, const zor_buffer* data) = 0;
    // 0 after filling the handle with a copy; -1 for an empty key or when nothing is stored.
    virtual int get(const zorcstringref& key, zor_buffer& out) = 0;
    // 0 when removed; -1 on failure or for an empty key.
    virtual int del(const zorcstringref& key) = 0;
};
