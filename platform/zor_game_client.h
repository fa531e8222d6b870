// The per-game place of a client of the maker's services (the account client,
// the analytics client). The client belongs to the game the launch handed its
// module (acctkit::set_game, tellum::set_game): it is made on first use with
// the game's preferences file open, and made again when a run of another
// game, or of the same game with other folders, asks for it (tests run
// several games in one process). Outside a run (no game handed over) the
// last run's client stays; the first one is made for an empty game (no
// settings, no folders), so it sends nothing and stores nothing.
//
// Both clients share one main queue on the main run loop and one HTTP
// transport, which live as long as the process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/zor_prefs.h"
#include "platform/zor_game_folder.h"

class acct_http_transport;
class acct_main_queue;

acct_main_queue& zor_client_queue();
acct_http_transport& zor_client_transport();

// What decides when the client is made again, apart from the client's type.
class zor_game_client_slot {
public:
    // Whether the client must be (re)made for game (null: none handed over).
    bool stale(bool have_client, const zor_game* game) const;
    // Opens the game's preferences (closing the last game's) and answers
    // them for the new client.
    acct_prefs* reopen(const zor_game& game);

private:
    std::string mkey;  // the game's folder and its preferences file
    std::unique_ptr<acct_prefs> mprefs;
};

template <class Client>
class zor_game_client {
public:
    // Makes the client of a game whose preferences are open in prefs.
    typedef std::function<std::unique_ptr<Client>(const zor_game& game, acct_prefs* prefs)> maker;

    explicit zor_game_client(maker make) : mmake(std::move(make)) {}

    // The client of game (null: the last one made, else one for no game).
    Client* get(const zor_game* game) {
        if (mslot.stale(mclient != nullptr, game)) {
            mclient.reset();  // before the preferences it holds
            const zor_game& g = game ? *game : zor_game::none();
            acct_prefs* prefs = mslot.reopen(g);
            mclient = mmake(g, prefs);
        }
        return mclient.get();
    }

private:
    maker mmake;
    zor_game_client_slot mslot;  // declared first: its preferences outlive the client
    std::unique_ptr<Client> mclient;
};
