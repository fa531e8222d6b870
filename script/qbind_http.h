// The script face of the engine's HTTP client: the global `http` service,
// the request class "zor.request" (configured and started by scripts, its
// reply reported to script callbacks) and the response class "zor.response".
#pragma once

#include "lua.h"

#include "engine/core/zor_http.h"
#include "script/qbind_value.h"

// A request that is its own response handler: each handler call becomes a
// call of the matching script function.
class zor_qbind_http_request : public zor_http_request, public zor_http_response_handler {
public:
    zor_qbind_http_request();
    ~zor_qbind_http_request() override;
    const char* get_class_name() const override { return "zor_http_request_qbind"; }

    int on_response_code_handler(zor_http_request* request, int code, const char* text) override;
    int on_response_attr_handler(zor_http_request* request, const char* name, const char* value) override;
    int on_response_body_progress(zor_http_request* request, int chunk, int received, int total) override;
    int on_response_end_handler(zor_http_request* request, int result) override;

    zor_lval mon_code;
    zor_lval mon_attr;
    zor_lval mon_progress;
    zor_lval mon_end;
    zor_lval mattach;

    // The request's script objects (null until made, and again once collected).
    GCObject* mrequest_object = nullptr;
    GCObject* mresponse_object = nullptr;
    // The state those objects live in.
    lua_State* mpstate = nullptr;

    void mark(global_State* g) const;
};

// Pushes the request's one "zor.request" object (made on first hand-out).
int qbind_push_http_request(lua_State* L, zor_qbind_http_request* r);
zor_qbind_http_request* qbind_get_http_request(lua_State* L, int index);
// The constants HTTP_GET/POST/HEAD, the `http` object of this state and the
// two classes.
int qbind_open_http(lua_State* L);
