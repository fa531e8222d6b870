/*
 * Holds the main queue and HTTP transport the clients share, each made on first call, and decides
 * when a game's client must be remade.
 */
#include "platform/zor_game_client.h"

#include "host/vh_runloop.h"
#include "platform/zor_service_http.h"
#include "platform/zor_main_queue.h"

acct_main_queue& zor_client_queue() {
    static acct_main_queue queue(vh_runloop::main_loop());
    return queue;
}

acct_http_transport& zor_client_transport() {
    static acct_http_transport http;
    return http;
}

bool zor_game_client_slot::stale(bool have_client, const zor_game* game) const {
    if (!have_client) return true;
    // Outside a run (no game handed over) the last run's client stays.
    return game && !game->folder.empty() && mkey != game->folder + "\n" + game->folders.prefs;
}

acct_prefs* zor_game_client_slot::reopen(const zor_game& game) {
    mprefs.reset(new acct_prefs(game.folders.prefs));
    mkey = game.folder + "\n" + game.folders.prefs;
    return mprefs.get();
}
