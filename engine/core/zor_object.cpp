#include "engine/core/zor_object.h"

// Calling through a member pointer of a class whose zor_object part is not at
// offset 0 moves `this` to the start of that class before the call. The call
// is well-defined (the dynamic type has the member), but the vptr sanitizer
// checks the moved pointer against zor_object and reports a false error.
#if defined(__GNUC__)
#define ZOR_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define ZOR_NO_VPTR_CHECK
#endif

ZOR_NO_VPTR_CHECK void zor_object_handler::invoke(void* arg) const {
    if (mpobject) {
        if (mpmethod) (mpobject->*mpmethod)(arg, mpdata);
        return;
    }
    if (mpcallback) mpcallback(arg, mpdata);
}

bool zor_object_handler::operator==(const zor_object_handler& o) const {
    return mpobject == o.mpobject && mpmethod == o.mpmethod && mpcallback == o.mpcallback &&
           mpdata == o.mpdata;
}

ZOR_NO_VPTR_CHECK void zor_event_handler::invoke(zor_event* event, void* user_data) const {
    if (mpobject) {
        if (mpmethod) (mpobject->*mpmethod)(event, user_data);
        return;
    }
    if (mpcallback) mpcallback(event, user_data);
}

bool zor_event_handler::operator==(const zor_event_handler& o) const {
    return mpobject == o.mpobject && mpmethod == o.mpmethod && mpcallback == o.mpcallback;
}
