/*
 * Keeps process-wide lists of live sound buffers and players over the platform's audio interface,
 * and runs keyed music on top of them. A buffer or player joins its list in its constructor and
 * leaves it in its destructor, so search, the live counts, the engine-wide pause and resume, and
 * shutdown all work from these lists. zor_audio_music_play gives a player a key and puts it on the
 * keyed list. zor_audio_update, called each frame, replays a stopped keyed player until its loop
 * count is used up, then deletes it when release was asked. The interface pointer outlives
 * zor_audio_shutdown while script-held objects remain, and is dropped when the last of them is
 * destroyed.
 */
#include "engine/core/zor_audio.h"

#include <cstddef>
#include <vector>

#include "engine/core/zor_audio_interface.h"

namespace {

// Highest key handed out: keys run from 1 to this value and then wrap to 1, so -1 stays free as
// the failure answer of zor_audio_music_play and as the key of an unkeyed player.
const int32_t k_last_key = 2147483646;

// keys holds the keys of the players in keyed; both are added to in zor_audio_music_play and
// removed from in the player destructor. next_key is where the search for a free key starts, and
// started runs from zor_audio_init to zor_audio_shutdown.
struct audio_state {
    zor_audio_interface* audio = nullptr;
    bool started = false;
    int32_t next_key = 1;
    zor_list<zor_audio_buffer*> buffers;
    zor_list<zor_audio_player*> players;
    zor_list<int> keys;
    zor_list<zor_audio_player*> keyed;
};

// Never destroyed: buffers and players that scripts hold may go after the
// static destructors have run.
audio_state& state() {
    static audio_state* s = new audio_state();
    return *s;
}

zor_audio_interface* iface() { return state().audio; }

// After shutdown the interface is kept only while objects that scripts held
// are still being released through it; the last one lets it go.
void forget_interface_when_done() {
    audio_state& s = state();
    if (!s.started && s.players.is_empty() && s.buffers.is_empty()) s.audio = nullptr;
}

// Linear search of the keyed list; a key never given, or one whose player is gone, gives null,
// which every music call below treats as nothing to do.
zor_audio_player* keyed_player(int key) {
    for (auto* n = state().keyed.get_head(); n; n = n->next)
        if (n->value->get_key() == key) return n->value;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- buffers

zor_audio_buffer::zor_audio_buffer(const zorcstringref& path, zor_audio_buffer_pin* handle)
    : mpath(path), mphandle(handle) {
    state().buffers.append(this);
}

zor_audio_buffer::~zor_audio_buffer() {
    // The buffer leaves the list before forget_interface_when_done runs, so that emptiness check
    // no longer counts it; the platform buffer is released only while an interface is still known.
    state().buffers.remove(this);
    if (mphandle && iface()) iface()->buffer_release(mphandle);
    forget_interface_when_done();
}

// Linear scan of the live buffers, first match wins, so acquire reuses a loaded file instead of
// loading it again.
zor_audio_buffer* zor_audio_buffer::search(const zorcstringref& path) {
    for (auto* n = state().buffers.get_head(); n; n = n->next)
        if (n->value->mpath.equals(path, true)) return n->value;
    return nullptr;
}

zor_audio_buffer* zor_audio_buffer::create(const zorcstringref& path) {
    // A null or empty path, or no interface (before init or after it was dropped), makes no
    // buffer.
    if (!iface() || path.get_data() == nullptr || path.get_length() <= 0) return nullptr;
    zor_audio_buffer_pin* pin = iface()->buffer_create(path);
    if (!pin) return nullptr;
    return new zor_audio_buffer(path, pin);
}

zor_ref<zor_audio_buffer> zor_audio_buffer_acquire(const zorcstringref& path) {
    zor_audio_buffer* b = zor_audio_buffer::search(path);
    if (!b) b = zor_audio_buffer::create(path);
    return zor_ref<zor_audio_buffer>(b);
}

int zor_audio_buffer_get_path(zor_audio_buffer* buffer, zorcstring& out) {
    if (!buffer) return 0;
    out = buffer->get_path();
    return 1;
}

// ---------------------------------------------------------------- players

zor_audio_player::zor_audio_player(zor_audio_buffer* buffer, zor_audio_player_pin* handle)
    : mpbuffer(buffer), mphandle(handle) {
    state().players.append(this);
}

zor_audio_player::~zor_audio_player() {
    audio_state& s = state();
    // A keyed player deleted from anywhere (a script, a callback, the frame
    // step) leaves the keyed list and gives its key back.
    if (s.keyed.remove(this)) s.keys.remove(mikey);
    // The platform player, made over the buffer's pin, is released before the buffer reference is
    // dropped by the reset below.
    if (mphandle && s.audio) s.audio->player_release(mphandle);
    s.players.remove(this);
    mpbuffer.reset();
    forget_interface_when_done();
}

zor_audio_player* zor_audio_player::create(zor_audio_buffer* buffer) {
    if (!buffer || !iface()) return nullptr;
    zor_audio_player_pin* pin = iface()->player_create(buffer->get_handle());
    if (!pin) return nullptr;
    return new zor_audio_player(buffer, pin);
}

zor_audio_player* zor_audio_player_create(zor_audio_buffer* buffer) { return zor_audio_player::create(buffer); }

void zor_audio_player_release(zor_audio_player* player) { delete player; }

// This call and the player calls below answer 0 for a null player or when no interface is known;
// otherwise they pass on the platform's answer, or 1.
int zor_audio_player_play(zor_audio_player* player, bool loop) {
    if (!player || !iface()) return 0;
    return iface()->player_play(player->get_handle(), loop);
}

int zor_audio_player_stop(zor_audio_player* player) {
    if (!player || !iface()) return 0;
    iface()->player_stop(player->get_handle());
    return 1;
}

int zor_audio_player_rewind(zor_audio_player* player) {
    if (!player || !iface()) return 0;
    iface()->player_rewind(player->get_handle());
    return 1;
}

int zor_audio_player_pause(zor_audio_player* player) {
    if (!player || !iface()) return 0;
    // Clearing mbheld keeps the engine's resume from restarting a player the script paused, and
    // mbpaused keeps zor_audio_update from taking the silent player for a finished one.
    player->mbpaused = true;
    player->mbheld = false;
    iface()->player_pause(player->get_handle());
    return 1;
}

int zor_audio_player_resume(zor_audio_player* player) {
    if (!player || !iface()) return 0;
    player->mbpaused = false;
    player->mbheld = false;
    iface()->player_resume(player->get_handle());
    return 1;
}

int zor_audio_player_get_volume(zor_audio_player* player, float& out) {
    if (!player || !iface()) return 0;
    return iface()->get_volume(player->get_handle(), out) ? 1 : 0;
}

int zor_audio_player_set_volume(zor_audio_player* player, float volume) {
    if (!player || !iface()) return 0;
    iface()->set_volume(player->get_handle(), volume);
    return 1;
}

int zor_audio_player_is_playing(zor_audio_player* player) {
    if (!player || !iface()) return 0;
    return iface()->is_playing(player->get_handle());
}

int zor_audio_player_get_duration(zor_audio_player* player, float& out) {
    if (!player || !iface()) return 0;
    return iface()->buffer_duration(player->get_handle(), out) ? 1 : 0;
}

int zor_audio_player_get_position(zor_audio_player* player, float& out) {
    if (!player || !iface()) return 0;
    return int(iface()->get_position(player->get_handle(), out));
}

zor_audio_buffer* zor_audio_player_get_buffer(zor_audio_player* player) {
    return player ? player->get_buffer() : nullptr;
}

// ---------------------------------------------------------------- music

int zor_audio_music_play(const zorcstringref& path, int loops, bool release) {
    // Loops must be -1 (endless) or 1 or more; 0 and values below -1 answer -1 before anything is
    // loaded.
    if (loops == 0 || loops < -1) return -1;
    audio_state& s = state();
    if (!s.audio) return -1;
    zor_audio_buffer* found = zor_audio_buffer::search(path);
    // Held until the player holds it: a new buffer no player takes goes.
    zor_ref<zor_audio_buffer> buffer(found ? found : zor_audio_buffer::create(path));
    if (!buffer) return -1;
    zor_audio_player* player = zor_audio_player::create(buffer.get());
    if (!player) return -1;
    // The first play here is loop index 0. With loops 3 the update replays at indexes 1 and 2, so
    // the file sounds three times. With -1 the platform loops it, and the update never replays or
    // deletes it.
    player->miloops = loops;
    player->miloop_index = 0;
    player->mbrelease = release;
    // 2147483646 is followed by 1; a key in use is skipped. The search
    // cannot run forever: there are fewer keys in use than values.
    int32_t key = s.next_key;
    for (int tries = s.keys.get_count(); tries >= 0 && s.keys.contains(key); --tries)
        key = key >= k_last_key ? 1 : key + 1;
    // next_key stays at the key just given, so the next call finds it in use and steps on. For
    // example, with next_key 2147483646 in use by one player, tries starts at 1, the key wraps to
    // 1, which is free, and 1 is returned.
    s.next_key = key;
    player->mikey = key;
    s.keys.append(key);
    s.keyed.append(player);
    s.audio->player_play(player->get_handle(), loops == -1);
    return key;
}

void zor_audio_music_stop(int key) {
    zor_audio_player* p = keyed_player(key);
    if (!p) return;
    // Marks the current pass as the last, so the next update treats the stopped player as
    // finished: deleted with release, otherwise left keyed and silent. For endless music miloops -
    // 1 is -2, which passes the same last-pass test.
    p->miloop_index = p->miloops - 1;
    if (iface()) iface()->player_stop(p->get_handle());
}

void zor_audio_music_pause(int key) {
    if (zor_audio_player* p = keyed_player(key)) zor_audio_player_pause(p);
}

void zor_audio_music_resume(int key) {
    if (zor_audio_player* p = keyed_player(key)) zor_audio_player_resume(p);
}

void zor_audio_music_rewind(int key) {
    zor_audio_player_rewind(keyed_player(key));
}

// ---------------------------------------------------------------- service

int zor_audio_init(zor_audio_interface* audio) {
    audio_state& s = state();
    s.audio = audio;
    s.started = true;
    s.next_key = 1;
    return 0;
}

zor_audio_interface* zor_audio_get_interface() { return state().audio; }

void zor_audio_update() {
    audio_state& s = state();
    if (!s.started || !s.audio) return;
    // Runs before the keyed step even when no music is keyed, so sound comes back after a system
    // interruption.
    s.audio->resume_interruption();
    if (s.keyed.is_empty()) return;
    // The platform's answers may run code that deletes players (the list
    // then changes under us): walk a copy and skip whoever left the list.
    std::vector<zor_audio_player*> order;
    order.reserve(std::size_t(s.keyed.get_count()));
    for (auto* n = s.keyed.get_head(); n; n = n->next) order.push_back(n->value);
    for (zor_audio_player* p : order) {
        // The checks are repeated for each player because handling the previous one may have
        // deleted players or dropped the interface.
        if (!s.audio) return;
        if (!s.keyed.contains(p)) continue;
        // A paused player is silent but not finished, so it is neither replayed nor deleted.
        if (p->mbpaused || p->mbheld) continue;
        if (s.audio->is_playing(p->get_handle())) continue;
        if (!s.audio || !s.keyed.contains(p)) continue;
        // A stopped player short of its last pass gets the next pass. One on its last pass is
        // deleted only with the release flag; without it, the player stays keyed with its key in
        // use.
        if (p->miloop_index < p->miloops - 1) {
            ++p->miloop_index;
            s.audio->player_play(p->get_handle(), false);
        } else if (p->miloop_index == p->miloops - 1 && p->mbrelease) {
            delete p;
        }
    }
}

void zor_audio_pause() {
    // Only players that are playing and not paused by a script are held; mbheld marks them so
    // zor_audio_resume restarts exactly these, keyed or not.
    audio_state& s = state();
    if (!s.audio) return;
    for (auto* n = s.players.get_head(); n; n = n->next) {
        zor_audio_player* p = n->value;
        if (p->mbpaused || p->mbheld || !s.audio->is_playing(p->get_handle())) continue;
        p->mbheld = true;
        s.audio->player_pause(p->get_handle());
    }
}

void zor_audio_resume() {
    audio_state& s = state();
    if (!s.audio) return;
    for (auto* n = s.players.get_head(); n; n = n->next) {
        zor_audio_player* p = n->value;
        if (!p->mbheld) continue;
        p->mbheld = false;
        s.audio->player_resume(p->get_handle());
    }
}

void zor_audio_shutdown() {
    audio_state& s = state();
    while (!s.keyed.is_empty()) delete s.keyed.get_head()->value;
    s.keys.clear();
    // started is cleared after the deletes, so the interface survives them and is dropped here
    // only when no buffer or player remains; otherwise the last destructor drops it.
    s.started = false;
    forget_interface_when_done();
}

int zor_audio_buffer_live_count() { return state().buffers.get_count(); }
int zor_audio_player_live_count() { return state().players.get_count(); }
int zor_audio_keyed_count() { return state().keyed.get_count(); }

zor_audio_player* zor_audio_music_player(int key) { return keyed_player(key); }

void zor_audio_set_next_key(int key) {
    // Values outside 1 to k_last_key are ignored, so the key search always starts on a valid key.
    if (key >= 1 && key <= k_last_key) state().next_key = key;
}
