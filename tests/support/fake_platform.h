// Recording fakes of the platform interfaces and of the application interface.
// Each fake records every call with its arguments (call_recorder) and answers
// what the test set with answer()/answer_real()/answer_text(), else a default:
// is_valid 1, other integers 0, texts empty. Opaque platform objects (font pins,
// sound buffers and players) are distinct dummy pointers that are never
// dereferenced. Outputs of engine-side record types the fake cannot build are
// left untouched.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "call_recorder.h"
#include "engine/core/zor_app_interface.h"
#include "engine/core/zor_array.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_notify_message.h"
#include "engine/core/zor_platform_table.h"
#include "engine/core/zor_table.h"
#include "engine/graphics/zor_bitmap.h"

namespace vtest {

// Hands out distinct dummy addresses for opaque platform objects.
class token_source {
public:
    template <typename T>
    T* make() {
        // Addresses step by 16 from 0x10000, so the first token is 0x10010 and the second 0x10020.
        // The counter belongs to each source, so tokens are distinct only among those made by the
        // same token_source.
        return reinterpret_cast<T*>(uintptr_t(0x10000) + uintptr_t(++mnext) * 16);
    }

private:
    // Tokens handed out so far. The pre-increment means the base address itself is never returned.
    uint64_t mnext = 0;
};

// Shared is_valid for fakes that report 1 unless a test answers otherwise; fake_locate_interface
// writes its own because it defaults to 0.
#define VTEST_IS_VALID                      \
    int is_valid() override {               \
        record("is_valid");                 \
        return int(int_answer("is_valid", 1)); \
    }

// Fake file system: load_file, map_file and save_file work on the files map, and every other
// operation only logs its arguments and answers int_answer(op), 0 by default.
class fake_file_interface : public zor_file_interface, public call_recorder {
public:
    VTEST_IS_VALID
    int is_valid_path(const zorcstringref& p) override { return ianswer("is_valid_path", p); }
    int is_file(const zorcstringref& p) override { return ianswer("is_file", p); }
    int delete_file(const zorcstringref& p) override { return ianswer("delete_file", p); }
    int get_kind(const zorcstringref& p) override { return ianswer("get_kind", p); }
    int length_file(const zorcstringref& p) override { return ianswer("length_file", p); }
    // The stat record is left as the caller passed it; only the integer answer varies.
    int status_file(const zorcstringref& p, zor_file_stat&) override { return ianswer("status_file", p); }
    // Both paths are logged, source first; files is not changed.
    int copy_file(const zorcstringref& s, const zorcstringref& d) override { return ianswer("copy_file", s, d); }
    // Like copy_file, a move leaves files unchanged.
    int move_file(const zorcstringref& s, const zorcstringref& d) override { return ianswer("move_file", s, d); }
    // Reads `files` (answer("load_file", n) forces the answer n, the buffer untouched);
    // -1 for a path not in it.
    int load_file(const zorcstringref& p, zor_buffer& out) override { return read_into("load_file", p, out); }
    // Writes `files` and answers the size (the answer "save_file" forces a result
    // and leaves `files` alone); -1 for an empty path or buffer.
    int save_file(const zorcstringref& p, const zor_buffer& data) override;
    int copy_folder(const zorcstringref& s, const zorcstringref& d) override { return ianswer("copy_folder", s, d); }
    int move_folder(const zorcstringref& s, const zorcstringref& d) override { return ianswer("move_folder", s, d); }
    int create_folder(const zorcstringref& p) override { return ianswer("create_folder", p); }
    int remove_folder(const zorcstringref& p) override { return ianswer("remove_folder", p); }
    int is_folder(const zorcstringref& p) override { return ianswer("is_folder", p); }
    int clear_folder(const zorcstringref& p) override { return ianswer("clear_folder", p); }
    // The answer is read as 64-bit, so a test can set sizes beyond int range.
    int64_t length_folder(const zorcstringref& p) override {
        record("length_folder", p);
        return int_answer("length_folder", 0);
    }
    // Flags are logged as a number and the pattern as text; the result array is not filled.
    int list_file(const zorcstringref& p, int flags, const zorcstringref& pattern,
                  zor_array<zor_file_info>&) override {
        return ianswer("list_file", p, flags, pattern);
    }
    // Shares the store and the forcing rule with load_file, but under its own op name, so
    // answer("load_file", ...) does not affect it.
    int map_file(zor_buffer& out, const zorcstringref& p) override { return read_into("map_file", p, out); }
    // Offset and length are logged, but no bytes are read from files.
    int map_file_part(zor_buffer&, const zorcstringref& p, int offset, int length) override {
        return ianswer("map_file_part", p, offset, length);
    }
    // The array is left as passed; only the call is logged.
    int need_expand(zor_array<zorcstring>&) override { return ianswer("need_expand"); }
    int expand_file(const zorcstringref& p) override { return ianswer("expand_file", p); }

    // The files load_file and map_file read and save_file writes, by virtual path.
    std::map<std::string, std::string> files;

private:
    // Common body of load_file and map_file. op names both the log entry and the answer that may
    // force the result.
    int read_into(const char* op, const zorcstringref& p, zor_buffer& out);
    template <typename... A>
    int ianswer(const char* op, const A&... args) {
        record(op, args...);
        return int(int_answer(op, 0));
    }
};

// Font queries write fixed defaults (name "Sans", size 32) or the test's answers. A null pin makes
// the per-font queries return -1 before any output is written.
class fake_font_interface : public zor_font_interface, public call_recorder {
public:
    VTEST_IS_VALID
    int has_font(const zorcstringref& n) override { return ianswer("has_font", n); }
    int append_font(const zorcstringref& n, const zorcstringref& p) override { return ianswer("append_font", n, p); }
    int remove_font(const zorcstringref& n) override { return ianswer("remove_font", n); }
    zorcstring get_default_font_name() override {
        record("get_default_font_name");
        return zorcstring(text_answer("get_default_font_name", "Sans").c_str());
    }
    float get_default_font_size() override {
        record("get_default_font_size");
        return float(real_answer("get_default_font_size", 32.0));
    }
    // A new pin unless answer("create_font", 0) was set.
    zor_font_pin* create_font(const zorcstringref& n, float size) override {
        record("create_font", n, size);
        // Each successful call makes a new pin. Pins are not tracked, so release_font only logs
        // and a released pin still works.
        return int_answer("create_font", 1) ? mtokens.make<zor_font_pin>() : nullptr;
    }
    void release_font(zor_font_pin* pin) override { record("release_font", pin); }
    // Writes text_answer("get_font_name").
    int get_font_name(zor_font_pin* pin, zorcstring& out) override {
        record("get_font_name", pin);
        if (!pin) return -1;
        // The name is written before the integer result, so a forced nonzero answer still leaves
        // the text in out.
        out = zorcstring(text_answer("get_font_name").c_str());
        return int(int_answer("get_font_name", 0));
    }
    int get_font_size(zor_font_pin* pin, float& out) override {
        record("get_font_size", pin);
        if (!pin) return -1;
        out = float(real_answer("get_font_size", 32.0));
        return int(int_answer("get_font_size", 0));
    }
    // Writes real answers "<op>.w" and "<op>.h".
    int measure_text(zor_font_pin* pin, const zorcstringref& text, zor_size& out) override {
        record("measure_text", pin, text);
        // The text is logged but does not affect the size, which comes only from the answers
        // measure_text.w and measure_text.h.
        return sized("measure_text", pin, out);
    }
    int measure_char(zor_font_pin* pin, zor_size& out) override {
        record("measure_char", pin);
        // Same rule with the keys measure_char.w and measure_char.h.
        return sized("measure_char", pin, out);
    }
    int render_text(zor_font_pin* pin, const zorcstringref& text, zor_size& content, zor_size& buffer,
                    zor_buffer&) override {
        record("render_text", pin, text);
        // Content size uses the keys render_text.w and render_text.h; its result is ignored.
        sized("render_text", pin, content);
        // Buffer size uses render_text_buffer.w and .h. A nonzero answer for render_text_buffer
        // makes the call return -1, e.g. answer("render_text_buffer", 2) gives -1 whatever
        // render_text is set to; otherwise the answer for render_text is returned.
        return sized("render_text_buffer", pin, buffer) == 0 ? int(int_answer("render_text", 0)) : -1;
    }
    int render_text_colored(zor_font_pin* pin, const zorcstringref& text, uint32_t argb, zor_bitmap&) override {
        record("render_text_colored", pin, text, unsigned(argb));
        // The colour is logged as an unsigned number; the bitmap is never filled.
        return pin ? int(int_answer("render_text_colored", 0)) : -1;
    }

private:
    template <typename... A>
    int ianswer(const char* op, const A&... args) {
        record(op, args...);
        return int(int_answer(op, 0));
    }
    int sized(const std::string& op, zor_font_pin* pin, zor_size& out) {
        // A null pin answers -1 and leaves out as it was. Otherwise width and height come from the
        // real answers op.w and op.h (0 when unset), depth is 0 and the result is int_answer(op);
        // e.g. answer_real("measure_text.w", 12) gives a width of 12.
        if (!pin) return -1;
        out.w = float(real_answer(op + ".w", 0));
        out.h = float(real_answer(op + ".h", 0));
        out.d = 0;
        return int(int_answer(op, 0));
    }
    // Pins are distinct only among this font fake's own tokens.
    token_source mtokens;
};

// Keeps every accepted request until the test completes it.
class fake_name_interface : public zor_name_interface, public call_recorder {
public:
    // One queued resolvename call, kept with its callback and user data so that complete_next can
    // call back later.
    struct request {
        std::string host;
        zor_name_resolve_callback callback;
        void* user_data;
    };
    VTEST_IS_VALID
    // answer("resolvename", n) makes it answer n (and keep nothing when n != 0).
    int resolvename(const zorcstringref& host, zor_name_resolve_callback callback, void* user_data) override;
    // Whether a request waits (unless answer("resolving", ...) says otherwise).
    bool resolving() override;

    // Number of requests still waiting for complete_next.
    int pending_count() const { return int(mrequests.size()); }
    // The i-th waiting request, with the oldest at index 0.
    const request& pending(int i) const { return mrequests[size_t(i)]; }
    // Completes the oldest request: it leaves the queue, then its callback runs.
    // False when none waits.
    bool complete_next(int status, const zor_array<zor_ipv4>& addresses);

private:
    // The front holds the oldest request, which complete_next pops.
    std::deque<request> mrequests;
};

// Tracks the buffers and players it created, so is_playing, get_volume, player_buffer and the
// counts reflect the calls made. Muting is the only other state kept.
class fake_audio_interface : public zor_audio_interface, public call_recorder {
public:
    VTEST_IS_VALID
    void resume_interruption() override { record("resume_interruption"); }
    int set_muting(bool m) override {
        record("set_muting", m);
        // Muting is stored for get_muting but does not change any player's state.
        mbmuting = m;
        return 0;
    }
    bool get_muting() override {
        record("get_muting");
        return mbmuting;
    }
    // Lock and unlock are neither paired nor counted; each only answers int_answer, 0 by default.
    int lock() override { return ianswer("lock"); }
    int unlock() override { return ianswer("unlock"); }
    // A new buffer unless answer("buffer_create", 0) was set.
    zor_audio_buffer_pin* buffer_create(const zorcstringref& path) override;
    int reserved_buffer_op() override { return ianswer("reserved_buffer_op"); }
    void buffer_release(zor_audio_buffer_pin* b) override;
    int buffer_path(zor_audio_buffer_pin* b, zorcstring& out) override;
    zor_audio_player_pin* player_create(zor_audio_buffer_pin* b) override;
    void player_release(zor_audio_player_pin* p) override;
    int player_play(zor_audio_player_pin* p, bool loop) override;
    void player_stop(zor_audio_player_pin* p) override;
    // Pausing stops the player (as a paused OpenAL source is not playing);
    // resuming plays a paused one on.
    void player_pause(zor_audio_player_pin* p) override;
    void player_resume(zor_audio_player_pin* p) override;
    // Rewinding changes no player state.
    void player_rewind(zor_audio_player_pin* p) override { record("player_rewind", p); }
    bool get_volume(zor_audio_player_pin* p, float& out) override;
    int set_volume(zor_audio_player_pin* p, float v) override;
    int is_playing(zor_audio_player_pin* p) override;
    bool buffer_duration(zor_audio_player_pin* p, float& out) override;
    float get_position(zor_audio_player_pin* p, float& out) override {
        record("get_position", p);
        (void)out;
        // out is left untouched; the position is only the returned real answer, 0 by default.
        return float(real_answer("get_position", 0));
    }
    zor_audio_buffer_pin* player_buffer(zor_audio_player_pin* p) override;
    int buffer_count() override {
        record("buffer_count");
        // Counts buffers created and not yet released.
        return int(mbuffers.size());
    }
    int player_count() override {
        record("player_count");
        // Counts live players; a player made from a released buffer still counts.
        return int(mplayers.size());
    }
    // The player reaches the end of its sound (it stops by itself).
    void finish(zor_audio_player_pin* p);
    bool playing(zor_audio_player_pin* p);
    // Live players in creation order.
    zor_audio_player_pin* player_at(int i) const { return mplayers[size_t(i)].id; }

private:
    struct buffer_rec {
        zor_audio_buffer_pin* id;
        std::string path;
    };
    // Playing and paused are kept apart: paused implies not playing, and only a paused player can
    // be resumed.
    struct player_rec {
        zor_audio_player_pin* id;
        zor_audio_buffer_pin* buffer;
        // Starts at 1 and changes only through set_volume.
        float volume;
        bool playing;
        bool paused;
    };
    template <typename... A>
    int ianswer(const char* op, const A&... args) {
        record(op, args...);
        return int(int_answer(op, 0));
    }
    buffer_rec* find_buffer(zor_audio_buffer_pin* b);
    player_rec* find_player(zor_audio_player_pin* p);
    // One source for buffers and players, so their pointers never coincide.
    token_source mtokens;
    std::vector<buffer_rec> mbuffers;
    std::vector<player_rec> mplayers;
    // Off until set_muting changes it.
    bool mbmuting = false;
};

// Keyboard calls only log their arguments and answer int_answer(op), 0 by default.
class fake_input_interface : public zor_input_interface, public call_recorder {
public:
    VTEST_IS_VALID
    int show_keyboard() override { return ianswer("show_keyboard"); }
    int hide_keyboard() override { return ianswer("hide_keyboard"); }
    int set_caret_index(int i) override { return ianswer("set_caret_index", i); }
    int reserved_input_op() override { return ianswer("reserved_input_op"); }
    int set_max_length(int n) override { return ianswer("set_max_length", n); }

private:
    template <typename... A>
    int ianswer(const char* op, const A&... args) {
        record(op, args...);
        return int(int_answer(op, 0));
    }
};

// Decodes from `images`, keyed by path (decode_file) or by the buffer's bytes
// (decode_buffer); anything else decodes to an empty bitmap.
class fake_bitmap_interface : public zor_bitmap_interface, public call_recorder {
public:
    VTEST_IS_VALID
    zor_bitmap decode_file(const zorcstringref& path) override;
    zor_bitmap decode_buffer(const zor_buffer& data) override;

    // Keys are virtual paths for decode_file and raw byte strings for decode_buffer; the same
    // bitmap may be registered under both.
    std::map<std::string, zor_bitmap> images;
};

// A decoder that answers every image with an empty bitmap and records
// nothing, for engines whose games never need pixels.
struct no_bitmap : zor_bitmap_interface {
    int is_valid() override { return 1; }
    zor_bitmap decode_file(const zorcstringref&) override { return zor_bitmap(); }
    zor_bitmap decode_buffer(const zor_buffer&) override { return zor_bitmap(); }
};

class fake_kchain_interface : public zor_kchain_interface, public call_recorder {
public:
    VTEST_IS_VALID
    // An in-memory keychain over `items`; an answer set for an operation forces
    // its result (and the store is left alone).
    int set(const zorcstringref& key, const zor_buffer* data) override;
    int get(const zorcstringref& key, zor_buffer& out) override;
    int del(const zorcstringref& key) override;

    // Stored values keyed by the key text; get builds out from these bytes.
    std::map<std::string, std::string> items;
};

// Unlike the other fakes, is_valid defaults to 0 and locate_start to -1 when no answer is set.
class fake_locate_interface : public zor_locate_interface, public call_recorder {
public:
    int is_valid() override {
        record("is_valid");
        return int(int_answer("is_valid", 0));
    }
    int locate_start() override {
        record("locate_start");
        return int(int_answer("locate_start", -1));
    }
    // Stop and update only log; nothing tracks whether locating has started.
    void locate_stop() override { record("locate_stop"); }
    void locate_update() override { record("locate_update"); }
};

// get_property is the engine's own; the getters answer text_answer(<getter>)
// and int_answer(<getter>).
class fake_system_interface : public zor_system_interface, public call_recorder {
public:
    VTEST_IS_VALID
    zorcstring get_plist_value(const zorcstringref& key) override {
        record("get_plist_value", key);
        // Each key has its own answer, e.g. key "Build" reads
        // text_answer("get_plist_value.Build"), empty when unset.
        return zorcstring(text_answer("get_plist_value." + std_string(key)).c_str());
    }
    // Text getters log their name and return its text answer, empty by default.
    zorcstring get_engine_version() override { return text("get_engine_version"); }
    zorcstring get_application_name() override { return text("get_application_name"); }
    zorcstring get_application_id() override { return text("get_application_id"); }
    zorcstring get_version_name() override { return text("get_version_name"); }
    zorcstring get_version_code() override { return text("get_version_code"); }
    zorcstring get_system_name() override { return text("get_system_name"); }
    zorcstring get_system_version() override { return text("get_system_version"); }
    zorcstring get_country_code() override { return text("get_country_code"); }
    zorcstring get_language_code() override { return text("get_language_code"); }
    zorcstring get_currency_code() override { return text("get_currency_code"); }
    zorcstring get_currency_symbol() override { return text("get_currency_symbol"); }
    zorcstring get_device_name() override { return text("get_device_name"); }
    zorcstring get_device_model() override { return text("get_device_model"); }
    zorcstring get_device_version() override { return text("get_device_version"); }
    zorcstring get_device_mac() override { return text("get_device_mac"); }
    zorcstring get_device_idfv() override { return text("get_device_idfv"); }
    zorcstring get_device_idfa() override { return text("get_device_idfa"); }
    zorcstring get_device_androidid() override { return text("get_device_androidid"); }
    zorcstring get_device_adid() override { return text("get_device_adid"); }
    // Real answers "get_screen_size.w" and ".h".
    zor_size get_screen_size() override {
        record("get_screen_size");
        zor_size s;
        s.w = float(real_answer("get_screen_size.w", 0));
        s.h = float(real_answer("get_screen_size.h", 0));
        return s;
    }
    // Read as a 64-bit answer and narrowed to int.
    int get_device_orientation() override { return int(number("get_device_orientation", 0)); }
    // Storage and memory figures are 64-bit answers, 0 by default.
    int64_t get_disk_total() override { return number("get_disk_total", 0); }
    int64_t get_disk_free() override { return number("get_disk_free", 0); }
    int64_t get_card_total() override { return number("get_card_total", 0); }
    int64_t get_card_free() override { return number("get_card_free", 0); }
    int64_t get_memory_total() override { return number("get_memory_total", 0); }
    int64_t get_memory_used() override { return number("get_memory_used", 0); }
    int64_t get_memory_free() override { return number("get_memory_free", 0); }
    int64_t get_memory_task() override { return number("get_memory_task", 0); }
    // Writes int_answer("get_network_type.out").
    int get_network_type(int& out) override {
        record("get_network_type");
        // The written value and the returned status are separate answers: get_network_type.out and
        // get_network_type.
        out = int(int_answer("get_network_type.out", 0));
        return int(int_answer("get_network_type", 0));
    }
    // Network state and availability default to -1, unlike the other numbers.
    int get_network_state() override { return int(number("get_network_state", -1)); }
    int get_network_available() override { return int(number("get_network_available", -1)); }
    bool is_network_reachable() override { return number("is_network_reachable", 0) != 0; }
    // Only logged, with seconds as given.
    void vibrate(int seconds) override { record("vibrate", seconds); }
    int open_url(const zorcstringref& url) override {
        record("open_url", url);
        return int(int_answer("open_url", 0));
    }
    // Only recorded: a test process must not end.
    void exit_app(int code) override { record("exit_app", code); }
    void set_auto_lock(bool enabled) override {
        record("set_auto_lock", enabled);
        // Stored, so get_auto_lock returns the last value set.
        mbauto_lock = enabled;
    }
    int get_auto_lock(bool& out) override {
        record("get_auto_lock");
        out = mbauto_lock;
        return 0;
    }
    void* get_native_handle(const zorcstringref& name) override {
        record("get_native_handle", name);
        // Null for every name.
        return nullptr;
    }

private:
    zorcstring text(const char* op) {
        // Logs op with no arguments and returns its text answer.
        record(op);
        return zorcstring(text_answer(op).c_str());
    }
    int64_t number(const char* op, long long fallback) {
        // Logs op and answers its integer, or the given fallback when unset.
        record(op);
        return int_answer(op, fallback);
    }
    // Starts enabled until set_auto_lock changes it.
    bool mbauto_lock = true;
};

// Keeps the callbacks it is given so a test can fire them.
class fake_notify_interface : public zor_notify_interface, public call_recorder {
public:
    VTEST_IS_VALID
    int remote_start() override {
        record("remote_start");
        // Defaults to 1, unlike most integer answers.
        return int(int_answer("remote_start", 1));
    }
    void remote_close() override { record("remote_close"); }
    void set_token_callback(zor_notify_token_callback cb) override {
        // The callback is logged only as ptr or null and then stored for the test to fire; a later
        // set replaces it.
        record("set_token_callback", reinterpret_cast<void*>(cb));
        token_callback = cb;
    }
    void set_remote_callback(zor_notify_message_callback cb) override {
        record("set_remote_callback", reinterpret_cast<void*>(cb));
        remote_callback = cb;
    }
    void set_native_callback(zor_notify_message_callback cb) override {
        record("set_native_callback", reinterpret_cast<void*>(cb));
        native_callback = cb;
    }
    int native_append(const zor_time&, const zorcstringref& body, const zorcstringref& key,
                      const zorcstringref& value) override {
        // The schedule time is neither logged nor stored, and appended messages do not reach
        // scheduled.
        record("native_append", body, key, value);
        return int(int_answer("native_append", 1));
    }
    int native_cancel(const zorcstringref& key) override {
        record("native_cancel", key);
        return int(int_answer("native_cancel", 0));
    }
    // Appends the messages of `scheduled`.
    int native_list(zor_array<zor_notify_native_message>& out) override {
        record("native_list");
        // Appends to whatever out already holds; out is not cleared first.
        for (const zor_notify_native_message& m : scheduled) out.append(m);
        return int(int_answer("native_list", 0));
    }
    int get_badge_number() override {
        record("get_badge_number");
        // The value from the last set_badge_number, starting at 0.
        return mibadge;
    }
    int set_badge_number(int n) override {
        record("set_badge_number", n);
        mibadge = n;
        // Always answers 1; no answer can override it.
        return 1;
    }

    // Messages a test places here for native_list to hand back.
    std::vector<zor_notify_native_message> scheduled;
    // Callbacks last registered by the engine, null until set; a test calls them directly.
    zor_notify_token_callback token_callback = nullptr;
    zor_notify_message_callback remote_callback = nullptr;
    zor_notify_message_callback native_callback = nullptr;

private:
    int mibadge = 0;
};

// Records the recording operations by name (with the arguments whose types
// the core knows: sizes, rectangles, alpha, texture pointers).
class fake_render_interface : public zor_render_interface, public call_recorder {
public:
    VTEST_IS_VALID
    // Real answers "get_size.w" and ".h" (default 960 x 640).
    zor_size get_size() override {
        record("get_size");
        zor_size s;
        // Without real answers the surface is 960 x 640.
        s.w = float(real_answer("get_size.w", 960));
        s.h = float(real_answer("get_size.h", 640));
        return s;
    }
    void commit_frame() override { record("commit_frame"); }
    // Only the rectangle is logged, as "x,y,z WxHxD"; the matrix is dropped.
    void push_shader_clip(const zor_matrix4f&, const zor_rect& r) override { record("push_shader_clip", r); }
    void push_global_clip(const zor_size& s) override { record("push_global_clip", s); }
    void pop_clip() override { record("pop_clip"); }
    void clear(const zor_color4f&) override { record("clear"); }
    void logica_resize(const zor_size& s) override { record("logica_resize", s); }
    void drawrect2(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_rect& r,
                   const zor_color4f&) override {
        // Matrices, blend and colour are not logged, so tests can tell these draws apart only by
        // rectangle.
        record("drawrect2", r);
    }
    void drawspot(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {
        // Vertex draws log only their name.
        record("drawspot");
    }
    void drawline(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {
        record("drawline");
    }
    void drawrect(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {
        record("drawrect");
    }
    void fillrect(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                  const zor_vindices&, const zor_color4f&) override {
        record("fillrect");
    }
    void drawparticle(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_vertices&,
                      const zor_vindices&, zor_texture2d* texture, float alpha) override {
        // The texture is logged as ptr or null and alpha with six significant digits, e.g. 0.5 as
        // "0.5".
        record("drawparticle", texture, alpha);
    }
    void draw_alone_texture(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&,
                            const zor_vertices&, const zor_vindices&, zor_texture2d* texture,
                            const zor_premultiply_color4f&, float alpha) override {
        record("draw_alone_texture", texture, alpha);
    }
    void draw_cache_texture(const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&, const zor_rect& r,
                            const zor_size& cached, const zor_premultiply_color4f&, float alpha) override {
        // Logs the target rect, the cached texture size and alpha.
        record("draw_cache_texture", r, cached, alpha);
    }
    int create_window() override {
        record("create_window");
        // Answers 1 unless a test sets otherwise.
        return int(int_answer("create_window", 1));
    }
    void stop() override { record("stop"); }
    void resize(const zor_size& s) override { record("resize", s); }
    void create_framebuffer() override { record("create_framebuffer"); }
};

// Keeps the callbacks it is given so a test can fire them.
class fake_market_interface : public zor_market_interface, public call_recorder {
public:
    VTEST_IS_VALID
    int initialize() override {
        record("initialize");
        // Market requests only answer int_answer, 0 by default, and no stored callback is fired by
        // the fake itself.
        return int(int_answer("initialize", 0));
    }
    int request_product(const zorcstringref& id) override {
        record("request_product", id);
        return int(int_answer("request_product", 0));
    }
    int request_payment(zor_market_product* p) override {
        // Product and payment pointers are logged as ptr or null.
        record("request_payment", p);
        return int(int_answer("request_payment", 0));
    }
    int request_consume(zor_market_payment* p) override {
        record("request_consume", p);
        return int(int_answer("request_consume", 0));
    }
    void reserved_market_op() override { record("reserved_market_op"); }
    void set_on_initial(zor_market_initial_callback cb) override {
        record("set_on_initial", reinterpret_cast<void*>(cb));
        // Each setter logs the callback as ptr or null and stores it, replacing any earlier one.
        on_initial = cb;
    }
    void set_on_product(zor_market_product_callback cb) override {
        record("set_on_product", reinterpret_cast<void*>(cb));
        on_product = cb;
    }
    void set_on_payment(zor_market_payment_callback cb) override {
        record("set_on_payment", reinterpret_cast<void*>(cb));
        on_payment = cb;
    }
    void set_on_consume(zor_market_consume_callback cb) override {
        record("set_on_consume", reinterpret_cast<void*>(cb));
        on_consume = cb;
    }

    // Callbacks the engine set, null until then, for a test to call.
    zor_market_initial_callback on_initial = nullptr;
    zor_market_product_callback on_product = nullptr;
    zor_market_payment_callback on_payment = nullptr;
    zor_market_consume_callback on_consume = nullptr;
};

#undef VTEST_IS_VALID

// The application object as the engine sees it: records every hook; on_create,
// on_init, on_start and on_open_url answer int_answer(<hook>) (default 0) and
// get_config text_answer("get_config." + key).
class fake_app : public zor_app_interface, public call_recorder {
public:
    void set_config(const zorcstringref& key, const zorcstringref& value) override {
        // Values are not kept; get_config answers only what the test set.
        record("set_config", key, value);
    }
    zorcstring get_config(const zorcstringref& key) override {
        record("get_config", key);
        // E.g. key "lang" reads the text answer "get_config.lang", empty when unset.
        return zorcstring(text_answer("get_config." + std_string(key)).c_str());
    }
    int on_create() override { return ianswer("on_create"); }
    // The platform table is not logged.
    int on_init(const zor_platform_table&) override { return ianswer("on_init"); }
    void on_destroy() override { record("on_destroy"); }
    // Records the number of launch arguments.
    int on_start(zor_table<zorcstring, zorcstring>* args) override {
        // Logs the launch argument count, or -1 when args is null.
        return ianswer("on_start", args ? args->get_count() : -1);
    }
    void on_close() override { record("on_close"); }
    void on_pause() override { record("on_pause"); }
    void on_resume() override { record("on_resume"); }
    void on_home_pressed() override { record("on_home_pressed"); }
    void on_back_pressed() override { record("on_back_pressed"); }
    void on_enter_background() override { record("on_enter_background"); }
    void on_enter_foreground() override { record("on_enter_foreground"); }
    void on_memory_warning() override { record("on_memory_warning"); }
    // Both time steps are logged as floats with six significant digits.
    void on_tick(float scaled_dt, float dt) override { record("on_tick", scaled_dt, dt); }
    void on_draw() override { record("on_draw"); }
    void on_logica_size_changed(const zor_size& s) override { record("on_logica_size_changed", s); }
    void on_window_size_changed(const zor_size& s) override { record("on_window_size_changed", s); }
    void on_orientation_changed(int o) override { record("on_orientation_changed", o); }
    void on_networktype_changed(int t) override { record("on_networktype_changed", t); }
    int on_open_url(const zorcstringref& url, const zorcstringref& source) override {
        // Both url and source are logged; the result is int_answer, 0 by default.
        return ianswer("on_open_url", url, source);
    }

private:
    template <typename... A>
    int ianswer(const char* op, const A&... args) {
        record(op, args...);
        return int(int_answer(op, 0));
    }
};

// All the platform fakes with a filled table. `bitmap` points at bitmap_fake
// unless a test puts another image decoder there.
struct fake_platform {
    // Each fake is a separate recorder, so calls to one interface appear only in that fake's log.
    fake_file_interface file;
    fake_font_interface font;
    fake_name_interface name;
    fake_audio_interface audio;
    fake_input_interface input;
    fake_notify_interface notify;
    fake_system_interface system;
    fake_locate_interface locate;
    fake_kchain_interface kchain;
    fake_render_interface render;
    fake_market_interface market;
    fake_bitmap_interface bitmap_fake;
    // Replace this before calling table(), which copies the pointer.
    zor_bitmap_interface* bitmap = &bitmap_fake;

    // The thirteen entries in their order (entry 8 null).
    zor_platform_table table();
};

}  // namespace vtest
