// Two games run one after the other in one process, as the program runs
// them (zor_run_game): after the first one's shutdown every module is as
// new (no file service, no surface sizes or scales, no cached texts, glyphs
// or textures, no account view factory, no debug borders, no report of the
// last frames, no ad SDKs, no store channel library or settings, no crash
// handler, dump folder or upload parameters), and the second game sees
// nothing of the first: its crash dumps go to its own upload address,
// its files and pictures are its own, its sizes, texts and root scene too,
// its scratch block and font names, and its random numbers start from the
// same seed.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services/acctkit/acctkit.h"
#include "../script/channel_paths.h"
#include "loopback.h"
#include "loopback_http.h"
#include "host/vh_crash.h"
#include "engine/app/zor_engine.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_texture.h"
#include "engine/graphics/zor_texture2d.h"
#include "engine/graphics/zor_texture_chr.h"
#include "engine/scene/zor_drawable_scene.h"
#include "shell_kit.h"
#include "testkit.h"
#include "platform/zor_png_file.h"
#include "shell/zor_ad_modules.h"
#include "shell/zor_ad_sdk_standin.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_runner.h"
#include "shell/zor_store_channel.h"
#include "shell/zor_user_center.h"

namespace {

struct game_case {
    const char* name;
    int logica_w, logica_h;
    const char* text;
    int picture_w;  // its "/resource/pic.png" is picture_w x 2
    std::string properties = "";  // more lines of its app.properties
    std::string ends = "";        // its own end (Lua); else it ends after three frames
    std::string left_dump = "";   // a dump an earlier run left in its crash folder
};

// The store channel's package (the fake channel signed with the test
// build's key), and what reaches each game's crash upload address: the name
// of each dump is written into the folder `uploads`.
class service_server {
public:
    explicit service_server(const std::string& uploads) {
        const vtest::temp_dir signing;
        const std::string pkg = signing.file("channel.pkg");
        const std::string cmd = vtest::channel_sign_tool() + " sign '" + vtest::binary_dir() +
                                "/channel-test-seed.hex' 2 '" + vtest::fake_channel_library() + "' '" + pkg + "'";
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
        mpackage = vtest::read_file(pkg);
        mserver.Get("/channel.pkg", [this](const httplib::Request&, httplib::Response& rs) {
            rs.set_content(mpackage, "application/octet-stream");
        });
        mserver.Post(R"(/crash/(\w+))", [uploads](const httplib::Request& rq, httplib::Response& rs) {
            const std::string game = rq.matches[1];
            if (rq.has_file("upload_file_minidump"))
                vtest::write_file(uploads + "/" + game + "-" + rq.get_file_value("upload_file_minidump").filename, "");
            rs.set_content("ok", "text/plain");
        });
        mport = vtest::start_loopback_http(mserver, mthread);
    }
    ~service_server() { vtest::stop_loopback_http(mserver, mthread); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mport) + path; }

private:
    httplib::Server mserver;
    std::thread mthread;
    std::string mpackage;
    int mport = 0;
};

// Its own file and picture, a logical size, a text node and a text box of its
// text; nothing of the other game's folder or data.
const std::string k_script = std::string(vtest::k_lua_check) + R"(
local function read(path) local b = file.load_file(path) return b and (b:read_cstr(b:get_len())) end
check("its own file", read("/resource/which.txt"), "@NAME@")
local r = bufx.new(16); r:write_cstr(tostring(math.random(1000000)), 0, nil, false)
check("its first random number saved", file.save_file("/document/random.txt", r), true)
check("not the other's file", file.exists_file("/resource/@OTHER@.txt"), false)
check("nothing saved yet", file.exists_file("/document/saved.txt"), false)
local scratch = bufx.static(); scratch:set_len(8); scratch:set_pos(0)
check("a zeroed scratch block", scratch:read_ubyte(), 0)
scratch:set_pos(0); scratch:write_cstr("@NAME@", 0, nil, false)
check("no face of the other's", font.remove_font("@OTHER@ face"), -2)
check("its own face", font.append_font("@NAME@ face", "/resource/which.txt"), 0)
local b = bufx.new(16); b:write_cstr("@NAME@", 0, nil, false)
check("save", file.save_file("/document/saved.txt", b), true)
check("its design size", engine.logica_size.w, 960)
engine.logica_size = {@W@, @H@}
check("its logical size", engine.logica_size.h, @H@)
picture = texture.load("/resource/pic.png")
check("its picture", picture and picture.size.w, @PW@)
check("no borders yet", drawable.root().global_border_visible, false)
drawable.root().global_border_visible = true
local root = drawable.root()
check("its root in place", root.x, 0)
check("its root at scale", root.scale_x, 1)
check("its root opaque", root.alpha, 1)
check("its root unnamed", root.name, "")
root.x, root.scale_x, root.alpha, root.name = 5, 2, 0.5, "@NAME@"
local label = drawable.create_textual("@TEXT@", nil, 30, 0xFFFFFFFF)
drawable.root():append_child(label)
local box = drawable.create_textbox("@TEXT@")
drawable.root():append_child(box)
engine.on_close = function() engine.exitapp(failed == 0 and 0 or 9) end
@ENDS@
)";

std::string script(const game_case& me, const game_case& other) {
    std::string s = k_script;
    const std::pair<std::string, std::string> fills[] = {{"@NAME@", me.name},
                                                         {"@OTHER@", other.name},
                                                         {"@W@", std::to_string(me.logica_w)},
                                                         {"@H@", std::to_string(me.logica_h)},
                                                         {"@TEXT@", me.text},
                                                         {"@PW@", std::to_string(me.picture_w)},
                                                         {"@ENDS@", me.ends}};
    for (const auto& f : fills)
        for (size_t at = s.find(f.first); at != std::string::npos; at = s.find(f.first, at))
            s.replace(at, f.first.size(), f.second);
    return s;
}

// Runs the game; `random` receives the first random number its script drew.
int run_game(const vtest::temp_dir& folder, const game_case& me, const game_case& other, std::string* random = nullptr) {
    const vtest::temp_dir data;
    std::filesystem::create_directories(folder.file("init"));
    vtest::write_file(folder.file("app.properties"),
                      std::string("CFBundleIdentifier=org.vantrel.test.") + me.name + "\n" + me.properties);
    if (!me.left_dump.empty()) {
        std::filesystem::create_directories(data.file("data/crash"));
        vtest::write_file(data.file("data/crash/" + me.left_dump), "not much of a dump");
    }
    vtest::write_file(folder.file("which.txt"), me.name);
    vtest::write_file(folder.file(std::string(me.name) + ".txt"), me.name);
    vtest::write_file(folder.file("init/init.ios"), script(me, other));
    EXPECT_TRUE(zor_png_write(folder.file("pic.png"), me.picture_w, 2, std::vector<uint8_t>(size_t(me.picture_w) * 8, 255)));
    zor_run_options options;
    options.resource = folder.path();
    options.data_home = data.path();
    options.frames = me.ends.empty() ? 3 : 100000;
    options.frame_ms = 20;
    const int status = zor_run_game(options);
    if (random) *random = vtest::read_file(data.file("data/document/random.txt"));
    return status;
}

// What a module left after a shutdown.
void expect_as_new(const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(zor_file_get_interface(), nullptr);
    EXPECT_FALSE(zor_file_exists("/resource/which.txt"));
    const zor_size window = zor_render_get_window_size(), logica = zor_render_get_logica_size();
    EXPECT_EQ(window.w, 0);
    EXPECT_EQ(window.h, 0);
    EXPECT_EQ(logica.w, 0);
    EXPECT_EQ(logica.h, 0);
    EXPECT_EQ(zor_render_get_scale_x(), 0);
    EXPECT_EQ(zor_render_get_scale_y(), 0);
    EXPECT_EQ(zor_textual_object::get_cache_text_count(), 0);
    EXPECT_EQ(zor_textual_object::get_cache_style_count(), 0);
    EXPECT_EQ(zor_textual_object::get_live_count(), 0);
    EXPECT_EQ(zor_texture_chr::cache_instance()->count, 0);
    EXPECT_EQ(zor_texture_cache().get_count(), 0);
    EXPECT_EQ(zor_texture2d::get_live_count(), 0);
    EXPECT_EQ(zor_font::get_cache_count(), 0);
    EXPECT_FALSE(acctkit::has_view_factories());
    EXPECT_FALSE(zor_drawable_scene::get_global_border_visible());
    // No report of the last game's frames.
    EXPECT_EQ(zor_glcommand_list::last_frame_made_quads(), 0);
    EXPECT_EQ(zor_glcommand_list::last_frame_kept_quads(), 0);
    EXPECT_EQ(zor_glcommand_list::last_frame_occluders(), 0);
    EXPECT_EQ(zor_glcommand_list::last_frame_uploaded_bytes(), 0);
    EXPECT_EQ(zor_glcommand_list::last_frame_uploaded_texture_quads(), 0);
    // The ad modules kept nothing of the game: an opened URL reaches no SDK.
    const zor_sdk_call_log& reports = zor_ad_standins_shared().install_tracking.log;
    const int reported = reports.count("report_open_url");
    zor_ad_report_open_url(zorcstringref("vantrel://after"), zorcstringref("test"));
    EXPECT_EQ(reports.count("report_open_url"), reported);
    // No store channel library, ready or configured.
    zor_store_channel* channel = zor_store_channel::instance();
    EXPECT_FALSE(channel->loaded());
    EXPECT_EQ(channel->loaded_version(), 0u);
    EXPECT_EQ(channel->settings().library_url, "");
    EXPECT_EQ(channel->settings().version_file, "");
    EXPECT_FALSE(sdk_event_adapter::instance()->is_init());
    // No crash handler, dump folder or upload parameter.
    EXPECT_FALSE(vh_crash_installed());
    EXPECT_EQ(vh_crash_dump_folder(), "");
    EXPECT_EQ(vh_crash_parameter("appid"), "");
}

// Ends once the store channel's library is in (user_center opens only then)
// and what reached the crash address @UPLOADS@/@NAME@-* is there.
const char k_ends_when_served[] = R"(
local deadline, served = os.time() + 90, false
engine.on_close = function()
  check("channel ready and left dump sent before the last frame", served, true)
  engine.exitapp(failed == 0 and 0 or 9)
end
engine.on_tick = function()
  local ready = user_center.open_user_center()
  local sent = io.open("@UPLOADS@/@NAME@-@DUMP@", "r")
  if sent then sent:close() end
  if ready and sent then
    served = true
    engine.exitapp(failed == 0 and 0 or 9)
  elseif os.time() > deadline then
    check("channel ready", ready, true)
    check("left dump sent to its own address", sent ~= nil, true)
    engine.exitapp(9)
  end
end
)";

// Each game has its own channel library address, analytics id, crash upload
// address and left dump.
void serve_game(game_case& g, const service_server& services, const std::string& uploads) {
    g.left_dump = std::string("100-") + g.name + ".dmp";
    g.properties = "ChannelLibraryURL=" + services.url("/channel.pkg") + "?" + g.name + "\nAnalyticsAppId=" + g.name +
                   "\nAnalyticsAppSecret=secret\nCrashUploadURL=" + services.url(std::string("/crash/") + g.name) + "\n";
    g.ends = k_ends_when_served;
    const std::pair<std::string, std::string> fills[] = {
        {"@UPLOADS@", uploads}, {"@NAME@", g.name}, {"@DUMP@", g.left_dump}};
    for (const auto& f : fills)
        for (size_t at = g.ends.find(f.first); at != std::string::npos; at = g.ends.find(f.first, at))
            g.ends.replace(at, f.first.size(), f.second);
}

TEST(TwoGames, TheSecondGameSeesNothingOfTheFirst) {
    vtest::clear_proxy_environment();
    game_case first{"first", 480, 320, "alpha", 8};
    game_case second{"second", 1024, 768, "omega", 16};
    vtest::temp_dir first_folder, second_folder, uploads;
    const service_server services(uploads.path());
    serve_game(first, services, uploads.path());
    serve_game(second, services, uploads.path());
    std::string first_random, second_random;
    EXPECT_EQ(run_game(first_folder, first, second, &first_random), 0);
    expect_as_new("the first game");
    std::srand(7);  // the process's own use of the C library's numbers
    EXPECT_EQ(run_game(second_folder, second, first, &second_random), 0);
    expect_as_new("the second game");
    // The second game's numbers start where the first game's did.
    EXPECT_FALSE(first_random.empty());
    EXPECT_EQ(second_random, first_random);
}

// The shell's own launch and terminate (the window's road, on a headless
// view): two launches of views of other sizes over other folders.
TEST(TwoGames, TheShellLaunchesTheSecondOverItsOwnFolderAndSize) {
    struct launch_case {
        const char* which;
        int w, h;
    };
    for (const launch_case& c : {launch_case{"first", 96, 64}, launch_case{"second", 120, 80}}) {
        SCOPED_TRACE(c.which);
        vtest::temp_dir tmp;
        vtest::fake_platform fakes;
        zor_engine engine;
        std::filesystem::create_directories(tmp.file("res"));
        vtest::write_file(tmp.file("res/which.txt"), c.which);
        {
            zor_app_delegate delegate(vtest::headless_launch(tmp, fakes, &engine, c.w, c.h));
            ASSERT_TRUE(delegate.did_finish_launching()) << delegate.render()->error();
            EXPECT_EQ(zor_render_get_window_size().w, c.w);
            EXPECT_EQ(zor_render_get_window_size().h, c.h);
            zor_buffer b;
            EXPECT_GT(zor_file_load("/resource/which.txt", b), 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.get_data()), size_t(b.get_size())), c.which);
            EXPECT_TRUE(acctkit::has_view_factories());
            delegate.will_terminate();
        }
        expect_as_new(c.which);
    }
}

}  // namespace
