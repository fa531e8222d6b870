// Non-blocking IPv4 TCP client sockets, driven once per frame by one poll
// over every open socket on the main thread.
#pragma once
#include <cstdint>

#include "engine/core/zor_object.h"
#include "engine/core/zor_time.h"
#include "engine/core/zorcstring.h"

class zor_socket;

// What a socket reports. Every call happens on the main thread inside
// zor_socket_update.
class zor_socket_observer {
public:
    virtual ~zor_socket_observer() {}
    virtual void on_socket_connected(zor_socket* socket, const char* host, int port) = 0;
    virtual void on_socket_disconnect(zor_socket* socket) = 0;
    virtual void on_socket_error(zor_socket* socket, int code, const char* text) = 0;
    // Answers how many bytes it consumed from the front of the pending data;
    // what it leaves is offered again, ahead of the next received bytes.
    virtual int on_socket_recv(zor_socket* socket, const uint8_t* bytes, int length) = 0;
    // The send buffer's free space after a send.
    virtual void on_socket_send(zor_socket* socket, int free) = 0;
};

class zor_socket : public zor_object_ref {
public:
    enum { STATE_CLOSED = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2 };
    static constexpr int BUFFER_SIZE = 524288;  // each of the send and receive buffers

    explicit zor_socket(zor_socket_observer* observer = nullptr);
    ~zor_socket() override;
    zor_socket(const zor_socket&) = delete;
    zor_socket& operator=(const zor_socket&) = delete;

    const char* get_class_name() const override { return "zor_socket"; }

    void set_observer(zor_socket_observer* observer) { mpobserver = observer; }
    zor_socket_observer* get_observer() const { return mpobserver; }

    // Resolves host (blocking), then starts a non-blocking connect. 0 when the
    // attempt has started (state 1), -1 otherwise. A timeout of 0 or less
    // waits without a limit.
    int connect(const char* host, unsigned port, int timeout_ms);
    // Empties both buffers and closes the descriptor; no observer call.
    void close();
    // Queues bytes for the next polls: the length, or -1 when the socket is not
    // connected, the arguments are bad or the bytes do not fit.
    int send(const void* bytes, int length);

    int get_state() const { return mistate; }
    bool is_connected() const { return mistate == STATE_CONNECTED; }
    zorcstring get_host() const { return mhost; }
    int get_port() const { return miport; }
    int get_descriptor() const { return mifd; }
    int get_send_pending() const { return misend_count; }
    int get_recv_pending() const { return mirecv_count; }

private:
    friend int zor_socket_update();
    friend void zor_socket_shutdown();
    // One socket's share of a frame step, with the poll results.
    void poll(bool writable, bool readable, bool error);
    // Closes, then reports; both answer false so that callers can end the poll.
    bool fail(int code, const char* text);
    bool disconnected();
    // True when a callback made this socket's holders let go of it (only the
    // poll's own reference is left), so the poll must stop touching it.
    bool abandoned() const;

    zor_socket_observer* mpobserver;
    int mifd;
    zorcstring mhost;
    int32_t miport;
    int32_t mistate;
    uint8_t* mpsend;
    int32_t misend_count;
    uint8_t* mprecv;
    int32_t mirecv_count;
    zor_time mconnect_start;
    int32_t mitimeout_ms;
    int32_t miholders;  // reference count before the poll retained the socket
    uint64_t miserial;  // tells a socket apart from a later one at the same address
    bool mlinked;
};

// Service hooks called by the engine object.
int zor_socket_init();
int zor_socket_update();
void zor_socket_shutdown();
// Number of sockets alive (linked into the service's list).
int zor_socket_count();
