// The engine's HTTP client: requests transferred by libcurl's multi
// interface without blocking, at most 5 at a time, advanced once per frame on
// the main thread; further requests wait in arrival order.
#pragma once
#include <cstdint>

#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"

class zor_system_interface;
class zor_curl_transfer;
class zor_http_response;
class zor_http_request;

// One header.
struct zor_http_header_attr {
    zorcstring name;
    zorcstring value;
    zor_http_header_attr* prev = nullptr;
    zor_http_header_attr* next = nullptr;
};

// What requests and responses share: a body and an ordered header list whose
// names match ignoring ASCII case.
class zor_http_object : public zor_object_ref {
public:
    class attr_iterator {
    public:
        explicit attr_iterator(zor_http_header_attr* at) : mpat(at) {}
        bool is_valid() const { return mpat != nullptr; }
        // Moves on; whether a header was reached.
        bool next() {
            if (mpat) mpat = mpat->next;
            return mpat != nullptr;
        }
        const char* get_name() const { return mpat ? mpat->name.c_str() : nullptr; }
        const char* get_value() const { return mpat ? mpat->value.c_str() : nullptr; }

    private:
        zor_http_header_attr* mpat;
    };

    zor_http_object();
    ~zor_http_object() override;
    zor_http_object(const zor_http_object&) = delete;
    zor_http_object& operator=(const zor_http_object&) = delete;

    // Replaces the first header of that name, or appends one. A name that is
    // empty or holds CR, LF, NUL or ':' and a value that holds CR, LF or NUL
    // are refused (0): they could split the request's header lines.
    int set_attr(const zorcstringref& name, const zorcstringref& value);
    zorcstring get_attr(const zorcstringref& name) const;
    void del_attr(const zorcstringref& name);
    int get_attr_count() const { return miattr_count; }
    attr_iterator get_attr_list() const { return attr_iterator(mphead); }

    // Mode 1 copies the bytes, mode 2 adopts a block from zor_mem_alloc. Null
    // data or a length of 0 or less empties the body (1); another mode is
    // refused (0).
    int set_body(void* data, int length, int mode);
    const uint8_t* get_body() const { return mpbody; }
    int get_body_length() const { return mibody_length; }
    int get_body_capacity() const { return mibody_capacity; }
    // Empties the body and allocates a buffer of exactly size bytes (size > 0).
    int reserve_body(int size);
    // Appends below the capacity (1 MiB when none was reserved). Bytes that do
    // not fit are dropped and 0 answered.
    int append_body(const void* data, int length);

    static bool is_safe_header(const zorcstringref& name, const zorcstringref& value);

protected:
    // Grows the body buffer to capacity bytes, keeping its contents.
    bool grow_body(int capacity);
    void free_body();

private:
    uint8_t* mpbody;
    int32_t mibody_capacity;
    int32_t mibody_length;
    bool mowns_body;
    zor_http_header_attr* mphead;
    zor_http_header_attr* mptail;
    int32_t miattr_count;
};

// Hears of one transfer; every call happens on the main thread.
class zor_http_response_handler {
public:
    virtual ~zor_http_response_handler() {}
    virtual int on_response_code_handler(zor_http_request* request, int code, const char* text) = 0;
    virtual int on_response_attr_handler(zor_http_request* request, const char* name, const char* value) = 0;
    virtual int on_response_body_progress(zor_http_request* request, int chunk, int received, int total) = 0;
    // result: 0 on success, else libcurl's code (see zor_http_update).
    virtual int on_response_end_handler(zor_http_request* request, int result) = 0;
};

class zor_http_response : public zor_http_object {
public:
    zor_http_response();
    const char* get_class_name() const override { return "zor_http_response"; }

    int get_code() const { return micode; }
    const char* get_text() const { return mtext; }
    const char* get_content_type() const { return mcontent_type; }
    int get_content_length() const { return micontent_length; }
    double get_transfer_size() const { return mtransfer_size; }
    double get_transfer_time() const { return mtransfer_time; }
    double get_transfer_speed() const { return mtransfer_speed; }
    bool is_gzip() const { return mgzip; }
    int get_gzip_source_length() const { return migzip_length; }

private:
    friend struct zor_http_transfer;
    int32_t micode;
    char mtext[512];
    char mcontent_type[512];
    int32_t micontent_length;
    double mtransfer_size;
    double mtransfer_time;
    double mtransfer_speed;
    int32_t migzip_length;
    bool mgzip;
    char mline[5120];

    // Transfer bookkeeping.
    bool mlength_announced;  // the current reply carried a usable Content-Length
    bool mlength_last;       // the last header line was a Content-Length (or a fold of one)
    int32_t mifault;         // libcurl-style code the transfer must end with, 0 for none
    bool mresuming;          // the current attempt asks for the rest of the body
    bool mresume_checked;
    int32_t miresume_code;   // status of the resumed reply
    int64_t miresume_start;  // first byte of its Content-Range, -1 for none
    int64_t miresume_length; // its Content-Length, -1 for none
};

class zor_http_request : public zor_http_object {
public:
    enum { METHOD_GET = 1, METHOD_POST = 2, METHOD_HEAD = 3 };

    zor_http_request();
    ~zor_http_request() override;

    int get_id() const { return miid; }
    zorcstring get_url() const { return murl; }
    // An empty or null URL clears it; answers 1.
    int set_url(const char* url);
    // Every byte of url is kept: one with an inner NUL is refused when the
    // request starts (CURLE_URL_MALFORMAT), never fetched cut at the NUL.
    int set_url(const zorcstringref& url);
    int get_method() const { return mimethod; }
    // Accepts 1, 2 or 3 (answers 1); anything else answers 0 and changes nothing.
    int set_method(int method);
    bool get_default_attr_enable() const { return mdefault_attrs; }
    void set_default_attr_enable(bool on) { mdefault_attrs = on; }
    int get_connect_timeout() const { return miconnect_timeout; }
    void set_connect_timeout(int seconds) { miconnect_timeout = seconds; }
    int get_transfer_timeout() const { return mitransfer_timeout; }
    void set_transfer_timeout(int seconds) { mitransfer_timeout = seconds; }
    int get_retry_count() const { return miretry; }
    void set_response_handler(zor_http_response_handler* handler) { mphandler = handler; }
    zor_http_response_handler* get_response_handler() const { return mphandler; }
    zor_http_response* get_response() const { return mpresponse.get(); }

private:
    friend struct zor_http_transfer;
    int32_t miid;
    zorcstring murl;
    int32_t mimethod;
    bool mdefault_attrs;
    int32_t miconnect_timeout;
    int32_t mitransfer_timeout;
    int32_t miretry;
    zor_ref<zor_http_response> mpresponse;
    zor_http_response_handler* mphandler;
    zor_curl_transfer* mptransfer;  // the current attempt (null before the first)
    int32_t mifailed;  // a code to end with at the next pump (attempt not prepared)
    bool mstopped;     // taken out while libcurl was calling back
};

// Service hooks called by the engine object. system answers the default
// headers' device values; it may be null (the values are then empty).
int zor_http_init(zor_system_interface* system = nullptr);
void zor_http_shutdown();
void zor_http_update();
int zor_http_start_request(zor_http_request* request);
int zor_http_stop_request(zor_http_request* request);
void zor_http_cancel_all();
int zor_http_running_count();
int zor_http_waiting_count();
void zor_http_for_each_request(const zor_object_handler& handler);

// The largest body the client keeps, and the largest size a server may declare
// for one (Content-Length, the gzip source length): 128 MiB unless changed.
// A transfer that would need more ends with CURLE_FILESIZE_EXCEEDED (63).
void zor_http_set_max_body(int bytes);
int zor_http_get_max_body();

// The longest one transfer may take from start to end, in seconds, whatever
// its speed: 600 unless changed. A server that drips a byte now and then
// passes the low-speed rule for ever; the ceiling always gives its slot
// back, ending it with CURLE_OPERATION_TIMEDOUT (28). Applies to transfers
// started after the change.
void zor_http_set_transfer_ceiling(int seconds);
int zor_http_get_transfer_ceiling();

// Result codes the client produces itself, besides libcurl's own:
//   1  (CURLE_UNSUPPORTED_PROTOCOL) a URL that is not http:// or https://
//   3  (CURLE_URL_MALFORMAT) a URL holding spaces or control characters
//   27 (CURLE_OUT_OF_MEMORY) the attempt could not be prepared
//   33 (CURLE_RANGE_ERROR) a resumed reply that does not continue the body
//   61 (CURLE_BAD_CONTENT_ENCODING) a gzip-marked body that does not inflate
//   63 (CURLE_FILESIZE_EXCEEDED) a body or declared size above the maximum
