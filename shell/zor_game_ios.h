// The game's application object: the script host with the game's own start,
// pause, resume and open-URL hooks and two stored configuration strings. The
// shell creates it at launch, hands it to the engine and deletes it at exit.
#pragma once

#include "engine/core/zorcstring.h"
#include "platform/zor_game_folder.h"
#include "platform/zor_settings.h"
#include "script/qbind_host.h"

class zor_game_ios : public zor_qbind {
public:
    // The start script every game runs.
    static constexpr const char* start_script = "/resource/init/init.ios";

    // What the launch hands the game object: the game read at launch (its
    // id, folders and settings, for the analytics module and the store
    // channel; null: none, an empty game, so the clients send and store
    // nothing) and the settings table (the script host's heap bound, the
    // bills' clock). The game must outlive the object.
    explicit zor_game_ios(const zor_game* game = nullptr, const zor_settings& settings = zor_settings());
    ~zor_game_ios() override;

    const char* get_class_name() const override { return "zor_game_ios"; }

    // "startfile"/"start_file" and "startfunc"/"start_func" (exact case);
    // other keys are ignored by set and read as the empty string.
    void set_config(const zorcstringref& key, const zorcstringref& value) override;
    zorcstring get_config(const zorcstringref& key) override;

    // Probes the GL facts, publishes the adapter modules, hides the debug
    // overlay (its frames-per-second line reads 1 until counted), runs the start
    // script (a missing or failing script does not stop the start) and answers
    // the script host's start.
    int on_start(zor_table<zorcstring, zorcstring>* args) override;
    void on_pause() override;
    void on_resume() override;
    void on_tick(float scaled_dt, float dt) override { zor_qbind::on_tick(scaled_dt, dt); }
    // The script's draw callback, then the account windows over the scene.
    void on_draw() override;
    // Offers the URL to the adapter modules; 1 when one of them claimed it.
    int on_open_url(const zorcstringref& url, const zorcstringref& source) override;

    // The GL probe run first at start (the GL capability record); a program
    // without a GL context sets none.
    typedef void (*gl_probe)();
    void set_gl_probe(gl_probe probe) { mgl_probe = probe; }

    // Whether the last start found and ran its start script.
    bool start_script_ran() const { return mbstart_ran; }

    const zor_game& game() const { return mgame ? *mgame : zor_game::none(); }
    const zor_settings& settings() const { return msettings; }
    // The game object that owns the state (null for another state).
    static zor_game_ios* of_state(lua_State* L);

protected:
    // Publishes the script modules of the outside services on the state, in
    // the order of the adapter list (the analytics module first, the account
    // and store-channel module "user_center" last), before the start script
    // runs.
    virtual void publish_adapters(lua_State* L);

private:
    const zor_game* mgame;
    zor_settings msettings;
    zorcstring mstart_file;
    zorcstring mstart_func;
    gl_probe mgl_probe;
    bool mbstart_ran = false;
};
