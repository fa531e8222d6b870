// Download queues: descriptions of files to fetch (a URL and a virtual file
// path each) waiting in three process-wide queues, "list", "sort" and
// "notify", and the performer that fetches them on the main thread with the
// engine's HTTP client and reports to the request's observer. Queues are
// bounded and every request holds its observer, which goes when its last
// request is done.
#pragma once

#include "engine/core/zor_object.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zorcstring.h"

// What a performer reports. Reference-counted: each request retains it.
class zor_down_observer : public zor_object_ref {
public:
    explicit zor_down_observer(void* owner = nullptr) : mpowner(owner) {}
    virtual void progress(int done, int total) = 0;
    virtual void data(int code, const zorcstringref& url, const void* bytes, int length) = 0;
    virtual void end() = 0;
    // Whose requests these are (the script state that made them, say).
    void* get_owner() const { return mpowner; }

private:
    void* mpowner;
};

// One queued download. The file path is canonical (zor_file_normalize).
class zor_down_request {
public:
    zor_down_request(const zorcstringref& url, const zorcstringref& path, zor_down_observer* observer);
    ~zor_down_request();
    zor_down_request(const zor_down_request&) = delete;
    zor_down_request& operator=(const zor_down_request&) = delete;

    const zorcstring& get_url() const { return murl; }
    const zorcstring& get_file_path() const { return mpath; }
    zor_down_observer* get_observer() const { return mpobserver.get(); }

private:
    zorcstring murl;
    zorcstring mpath;
    zor_ref<zor_down_observer> mpobserver;
};

enum { ZOR_DOWN_LIST = 0, ZOR_DOWN_SORT = 1, ZOR_DOWN_NOTIFY = 2, ZOR_DOWN_QUEUES = 3 };
// Requests one queue holds at most.
#define ZOR_DOWN_MAX_QUEUED 1024

// The canonical form of a download's file path; false when the file layer
// refuses it (no virtual root, "..", NUL, or the read-only resource root).
bool zor_down_check_path(const zorcstringref& path, zorcstring& canonical);
// Room for n more requests in the queue.
bool zor_down_has_room(int queue, int n);
// Appends; false (request not taken) when the queue id is bad or the queue full.
bool zor_down_enqueue(int queue, zor_down_request* request);
// The oldest request of the queue, now the caller's to delete; null when empty.
zor_down_request* zor_down_take(int queue);
int zor_down_queued_count(int queue);
// Deletes every queued request whose observer has that owner.
void zor_down_drop_owner(void* owner);
// Stops every transfer and deletes every queued request: the module is as new.
void zor_down_clear();
// Records of the last `list` and `sort` calls.
int zor_down_get_last_count(int queue);
void zor_down_set_last_count(int queue, int count);

// ---- the performer ----------------------------------------------------------
//
// zor_down_update (once a frame, after the HTTP client's pump) starts queued
// requests while fewer than ZOR_DOWN_MAX_RUNNING transfers run: the oldest
// of each queue in turn, the "sort" queue one at a time so its files arrive
// in their order. A transfer reports progress(received, total) as bytes
// arrive (total 0 while unknown), and at its end data(code, url, bytes,
// length): code 0 when the body was written to the request's file path
// (bytes and length are the file's contents), else libcurl's code for a
// failed transfer, the HTTP status (300 and above, or below 200) for an
// answer without the file, or -1 when the file could not be written (an
// empty body included; no bytes then). The request is deleted right after; the observer hears end()
// with its last request. The file is written whole, through the file layer,
// only after the whole body arrived.
#define ZOR_DOWN_MAX_RUNNING 3
#define ZOR_DOWN_WRITE_FAILED (-1)

void zor_down_update();
// Transfers now running.
int zor_down_running_count();
// Stops every running transfer without reporting and deletes its request
// (the queues keep theirs).
void zor_down_stop_all();
