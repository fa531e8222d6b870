/*
 * Implements the fakes that do more than answer a fixed value: an in-memory file store and
 * keychain, a bitmap lookup, a queue of name-resolution requests and a small model of audio
 * buffers and players, plus the assembly of the platform table. Each method records its call
 * first. For the file and keychain operations, an integer answer set by the test then overrides
 * the result before the store is touched. The audio fake keeps buffer and player records in
 * vectors searched by their token pointer, so an unknown or released pointer falls through to a
 * neutral result.
 */
#include "fake_platform.h"

namespace vtest {

namespace {
std::string bytes_of(const zor_buffer& b) {
    // An empty buffer yields an empty string without reading its data pointer.
    if (b.is_empty()) return std::string();
    return std::string(reinterpret_cast<const char*>(b.get_data()), size_t(b.get_size()));
}
// Fallback that means "no answer was set". An answer equal to it is read as unset, and the store
// is used instead.
const long long knot_set = -0x7fffffffffffLL;
}  // namespace

// ---- fake_file_interface

int fake_file_interface::read_into(const char* op, const zorcstringref& p, zor_buffer& out) {
    record(op, p);
    // A forced answer returns before the lookup, so out keeps what it held; e.g.
    // answer("load_file", -3) makes every load return -3.
    long long forced = int_answer(op, knot_set);
    if (forced != knot_set) return int(forced);
    auto it = files.find(std_string(p));
    // An empty path fails even when files holds an entry under the empty key.
    if (p.is_empty() || it == files.end()) return -1;
    out = zor_buffer(it->second.data(), int32_t(it->second.size()));
    // The result is the byte count, so a stored empty file loads as 0 rather than -1.
    return int(it->second.size());
}

int fake_file_interface::save_file(const zorcstringref& p, const zor_buffer& data) {
    // Only the buffer's size is logged, not its contents.
    record("save_file", p, data.get_size());
    long long forced = int_answer("save_file", knot_set);
    if (forced != knot_set) return int(forced);
    // An empty buffer is refused, so save_file never stores a zero-length file.
    if (p.is_empty() || data.is_empty()) return -1;
    // Saving to a path already in files replaces its bytes.
    files[std_string(p)] = bytes_of(data);
    return data.get_size();
}

// ---- fake_bitmap_interface

zor_bitmap fake_bitmap_interface::decode_file(const zorcstringref& path) {
    record("decode_file", path);
    auto it = images.find(std_string(path));
    return it == images.end() ? zor_bitmap() : it->second;
}

zor_bitmap fake_bitmap_interface::decode_buffer(const zor_buffer& data) {
    record("decode_buffer", data.get_size());
    // The key is the buffer's whole byte content, so a test registers an image under exactly the
    // bytes the engine will pass.
    auto it = images.find(bytes_of(data));
    return it == images.end() ? zor_bitmap() : it->second;
}

// ---- fake_kchain_interface

int fake_kchain_interface::set(const zorcstringref& key, const zor_buffer* data) {
    record("set", key, data);
    long long forced = int_answer("set", knot_set);
    if (forced != knot_set) return int(forced);
    // Fails for a null pointer or for a buffer that reports is_null.
    if (key.is_empty() || !data || data->is_null()) return -1;
    items[std_string(key)] = bytes_of(*data);
    // Success here is 0, not a size as in the file fake.
    return 0;
}

int fake_kchain_interface::get(const zorcstringref& key, zor_buffer& out) {
    record("get", key);
    long long forced = int_answer("get", knot_set);
    if (forced != knot_set) return int(forced);
    auto it = items.find(std_string(key));
    // Only a found, non-empty key writes out; on failure out is left as it was.
    if (key.is_empty() || it == items.end()) return -1;
    out = zor_buffer(it->second.data(), int32_t(it->second.size()));
    return 0;
}

int fake_kchain_interface::del(const zorcstringref& key) {
    record("del", key);
    long long forced = int_answer("del", knot_set);
    if (forced != knot_set) return int(forced);
    if (key.is_empty()) return -1;
    // Deleting a key that is not stored fails with -1.
    return items.erase(std_string(key)) ? 0 : -1;
}

// ---- fake_name_interface

int fake_name_interface::resolvename(const zorcstringref& host, zor_name_resolve_callback callback,
                                     void* user_data) {
    record("resolvename", host, user_data);
    int r = int(int_answer("resolvename", 0));
    // Only a zero answer queues the request, so a test that forces an error finds nothing pending
    // afterwards.
    if (r == 0) mrequests.push_back(request{std_string(host), callback, user_data});
    return r;
}

bool fake_name_interface::resolving() {
    record("resolving");
    // Without a set answer this mirrors the queue: 1 while any request waits.
    return int_answer("resolving", mrequests.empty() ? 0 : 1) != 0;
}

bool fake_name_interface::complete_next(int status, const zor_array<zor_ipv4>& addresses) {
    if (mrequests.empty()) return false;
    // The request is copied and removed before its callback runs, so a callback that resolves
    // again adds to the queue and is not completed by this same call.
    request r = mrequests.front();
    mrequests.pop_front();
    // A request with no callback is still consumed and reported as completed.
    if (r.callback) {
        zorcstring host(r.host.c_str());
        r.callback(status, host, addresses, r.user_data);
    }
    return true;
}

// ---- fake_audio_interface

fake_audio_interface::buffer_rec* fake_audio_interface::find_buffer(zor_audio_buffer_pin* b) {
    for (buffer_rec& r : mbuffers)
        if (r.id == b) return &r;
    return nullptr;
}

fake_audio_interface::player_rec* fake_audio_interface::find_player(zor_audio_player_pin* p) {
    for (player_rec& r : mplayers)
        if (r.id == p) return &r;
    return nullptr;
}

zor_audio_buffer_pin* fake_audio_interface::buffer_create(const zorcstringref& path) {
    record("buffer_create", path);
    if (!int_answer("buffer_create", 1)) return nullptr;
    // Buffers and players draw tokens from the same source, so a buffer pointer never equals a
    // player pointer.
    buffer_rec r{mtokens.make<zor_audio_buffer_pin>(), std_string(path)};
    mbuffers.push_back(r);
    return r.id;
}

void fake_audio_interface::buffer_release(zor_audio_buffer_pin* b) {
    record("buffer_release", b);
    // Only the first matching record is erased; players made from that buffer keep pointing at it.
    for (size_t i = 0; i < mbuffers.size(); ++i)
        if (mbuffers[i].id == b) {
            mbuffers.erase(mbuffers.begin() + long(i));
            return;
        }
}

int fake_audio_interface::buffer_path(zor_audio_buffer_pin* b, zorcstring& out) {
    record("buffer_path", b);
    buffer_rec* r = find_buffer(b);
    // An unknown or released buffer answers 1 and leaves out untouched.
    if (!r) return 1;
    out = zorcstring(r->path.c_str());
    return 0;
}

zor_audio_player_pin* fake_audio_interface::player_create(zor_audio_buffer_pin* b) {
    record("player_create", b);
    if (!b || !int_answer("player_create", 1)) return nullptr;
    // New players start at volume 1, neither playing nor paused.
    player_rec r{mtokens.make<zor_audio_player_pin>(), b, 1.0f, false, false};
    mplayers.push_back(r);
    return r.id;
}

void fake_audio_interface::player_release(zor_audio_player_pin* p) {
    record("player_release", p);
    for (size_t i = 0; i < mplayers.size(); ++i)
        if (mplayers[i].id == p) {
            mplayers.erase(mplayers.begin() + long(i));
            return;
        }
}

int fake_audio_interface::player_play(zor_audio_player_pin* p, bool loop) {
    record("player_play", p, loop);
    player_rec* r = find_player(p);
    // An unknown player answers 0 without consulting the set answer. A known one starts playing
    // whatever answer it then returns, and the loop flag is only logged.
    if (!r) return 0;
    r->playing = true;
    r->paused = false;
    return int(int_answer("player_play", 1));
}

void fake_audio_interface::player_stop(zor_audio_player_pin* p) {
    record("player_stop", p);
    // Stop clears both flags, so a stopped player cannot be resumed.
    if (player_rec* r = find_player(p)) r->playing = r->paused = false;
}

void fake_audio_interface::player_pause(zor_audio_player_pin* p) {
    record("player_pause", p);
    player_rec* r = find_player(p);
    // Pausing a player that is not playing changes nothing, so pause, pause, resume still ends up
    // playing.
    if (r && r->playing) {
        r->playing = false;
        r->paused = true;
    }
}

void fake_audio_interface::player_resume(zor_audio_player_pin* p) {
    record("player_resume", p);
    player_rec* r = find_player(p);
    if (r && r->paused) {
        r->playing = true;
        r->paused = false;
    }
}

void fake_audio_interface::finish(zor_audio_player_pin* p) {
    // Not recorded, so calls() lists only what the code under test asked for.
    if (player_rec* r = find_player(p)) r->playing = r->paused = false;
}

bool fake_audio_interface::playing(zor_audio_player_pin* p) {
    // The unrecorded counterpart of is_playing, for assertions that must not add to the log.
    player_rec* r = find_player(p);
    return r && r->playing;
}

bool fake_audio_interface::get_volume(zor_audio_player_pin* p, float& out) {
    record("get_volume", p);
    player_rec* r = find_player(p);
    if (!r) return false;
    out = r->volume;
    return true;
}

int fake_audio_interface::set_volume(zor_audio_player_pin* p, float v) {
    record("set_volume", p, v);
    // Answers 0 even for an unknown player, whose volume is then not stored anywhere.
    if (player_rec* r = find_player(p)) r->volume = v;
    return 0;
}

int fake_audio_interface::is_playing(zor_audio_player_pin* p) {
    record("is_playing", p);
    player_rec* r = find_player(p);
    return r && r->playing ? 1 : 0;
}

bool fake_audio_interface::buffer_duration(zor_audio_player_pin* p, float& out) {
    record("buffer_duration", p);
    if (!find_player(p)) return false;
    // The duration is the test's real answer, whichever buffer the player uses.
    out = float(real_answer("buffer_duration", 0));
    return true;
}

zor_audio_buffer_pin* fake_audio_interface::player_buffer(zor_audio_player_pin* p) {
    record("player_buffer", p);
    player_rec* r = find_player(p);
    return r ? r->buffer : nullptr;
}

// ---- fake_platform

zor_platform_table fake_platform::table() {
    // Most entries are addresses of the member fakes. bitmap is copied from the pointer member, so
    // a decoder put there after this call is not seen by the returned table.
    zor_platform_table t;
    t.file = &file;
    t.font = &font;
    t.name = &name;
    t.audio = &audio;
    t.input = &input;
    t.bitmap = bitmap;
    t.notify = &notify;
    t.system = &system;
    t.locate = &locate;
    t.kchain = &kchain;
    t.render = &render;
    t.market = &market;
    return t;
}

}  // namespace vtest
