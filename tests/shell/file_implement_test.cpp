// The file implementation on real folders: a temporary resource folder and
// temporary data and cache homes stand in for the user's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/zor_array.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "testkit.h"
#include "shell/zor_file_implement_ios.h"
#include "platform/zor_game_folder.h"

namespace {

// Only the resource root is made here, holding hello.txt; the data and cache homes are left to the
// implementation, which has them in place when the tests look.
class FileImpl : public ::testing::Test {
protected:
    void SetUp() override {
        roots.resource = tmp.file("res");
        roots.data_home = tmp.file("data/vantrel");
        roots.cache_home = tmp.file("cache/vantrel");
        mkdir(roots.resource.c_str(), 0755);
        vtest::write_file(roots.resource + "/hello.txt", "hello");
        impl.reset(new zor_file_implement_ios(roots));
    }
    std::string doc(const std::string& name) { return roots.data_home + "/document/" + name; }
    zor_buffer bytes(const std::string& s) { return zor_buffer(s.data(), int32_t(s.size())); }
    // Copies the buffer's bytes into a string so contents compare with ==, zero bytes included.
    static std::string text(const zor_buffer& b) {
        return std::string(reinterpret_cast<const char*>(b.get_data()), size_t(b.get_size()));
    }

    vtest::temp_dir tmp;
    zor_file_roots roots;
    std::unique_ptr<zor_file_implement_ios> impl;
};

TEST_F(FileImpl, RootsLeadToTheirFolders) {
    struct row {
        const char* path;
        std::string native;
    };
    // /resource/ leads to the resource root; document, music, movie, image and share sit under
    // data_home, temporal and cache under cache_home. A path needs its root's trailing slash,
    // exact case, no dot segment (even ./) and no backslash.
    const std::vector<row> rows = {
        {"/resource/", roots.resource},
        {"/resource/a/b.png", roots.resource + "/a/b.png"},
        {"/document/", roots.data_home + "/document"},
        {"/document/x", roots.data_home + "/document/x"},
        {"/temporal/t", roots.cache_home + "/temporal/t"},
        {"/cache/c", roots.cache_home + "/cache/c"},
        {"/music/m", roots.data_home + "/music/m"},
        {"/movie/m", roots.data_home + "/movie/m"},
        {"/image/i", roots.data_home + "/image/i"},
        {"/share/s", roots.data_home + "/share/s"},
        // Refused: no trailing slash on the root, another case, climbing out,
        // a NUL, a backslash, no root at all.
        {"/document", ""},
        {"/Document/x", ""},
        {"/document/../../etc/passwd", ""},
        {"/document/./x", ""},
        {"/document/a\\b", ""},
        {"/elsewhere/x", ""},
        {"", ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(impl->native_path(r.path), r.native) << r.path;
        // is_valid_path answers 1 exactly when a native path is produced.
        EXPECT_EQ(impl->is_valid_path(r.path), r.native.empty() ? 0 : 1) << r.path;
    }
    const char with_nul[] = "/document/a\0b";
    // The length leaves out the terminator, so the NUL sits inside the path and the call answers
    // an empty path.
    EXPECT_EQ(impl->native_path(zorcstringref(with_nul, sizeof with_nul - 1)), "");
    // The writable roots exist from the start.
    EXPECT_EQ(impl->is_folder("/cache/"), 1);
    EXPECT_EQ(impl->is_folder("/image/"), 1);
}

TEST_F(FileImpl, SaveIsAtomicAndLoadReadsItBack) {
    EXPECT_EQ(impl->save_file("/document/save.bin", bytes("first")), 5);
    // Save answers the bytes written, and the second save replaces the first.
    EXPECT_EQ(impl->save_file("/document/save.bin", bytes("second!")), 7);
    zor_buffer b;
    EXPECT_EQ(impl->load_file("/document/save.bin", b), 7);
    EXPECT_EQ(text(b), "second!");
    // No temporary file stays beside it.
    zor_array<zor_file_info> list;
    // The listing holds only save.bin, so no temporary file is left beside it; kind 1 is a file
    // and path is the full native path.
    EXPECT_EQ(impl->list_file("/document/", 0, "", list), 0);
    ASSERT_EQ(list.get_count(), 1);
    EXPECT_STREQ(list[0].name.c_str(), "save.bin");
    EXPECT_EQ(list[0].kind, 1);
    EXPECT_EQ(std::string(list[0].path.c_str()), doc("save.bin"));

    // An empty buffer, the read-only root and a bad path write nothing.
    EXPECT_EQ(impl->save_file("/document/empty", zor_buffer()), -1);
    EXPECT_EQ(impl->save_file("/document/empty", zor_buffer("", 0)), -1);
    EXPECT_EQ(impl->get_kind("/document/empty"), 0);
    EXPECT_EQ(impl->save_file("/resource/hello.txt", bytes("x")), -1);
    EXPECT_EQ(vtest::read_file(roots.resource + "/hello.txt"), "hello");
    EXPECT_EQ(impl->save_file("/document/../x", bytes("x")), -1);

    // An empty file loads as an empty block.
    vtest::write_file(doc("zero"), "");
    zor_buffer z;
    EXPECT_EQ(impl->load_file("/document/zero", z), 0);
    EXPECT_FALSE(z.is_null());
    EXPECT_EQ(impl->load_file("/document/missing", z), -1);
    EXPECT_EQ(impl->load_file("/resource/hello.txt", z), 5);
}

TEST_F(FileImpl, ResourceRootRefusesEveryChange) {
    // Changes fail whether the resource root is the target, the source of a move or the
    // destination of a copy; reading from it still works.
    EXPECT_EQ(impl->delete_file("/resource/hello.txt"), -1);
    EXPECT_EQ(impl->create_folder("/resource/new"), -1);
    EXPECT_EQ(impl->clear_folder("/resource/"), -1);
    EXPECT_EQ(impl->remove_folder("/resource/"), -1);
    EXPECT_EQ(impl->move_file("/resource/hello.txt", "/document/moved"), -1);
    EXPECT_EQ(impl->copy_file("/document/none", "/resource/copy"), -1);
    EXPECT_EQ(impl->is_file("/resource/hello.txt"), 1);
    // Copying out of the resources is fine.
    EXPECT_EQ(impl->copy_file("/resource/hello.txt", "/document/copy"), 0);
    EXPECT_EQ(vtest::read_file(doc("copy")), "hello");
}

TEST_F(FileImpl, KindsFoldersAndLengths) {
    // The missing parents a and b are created along with c; get_kind answers 2 for the folder.
    EXPECT_EQ(impl->create_folder("/document/a/b/c"), 0);
    EXPECT_EQ(impl->get_kind("/document/a"), 2);
    EXPECT_EQ(impl->is_file("/document/a"), 0);
    EXPECT_EQ(impl->is_folder("/document/a"), 1);
    EXPECT_EQ(impl->is_folder(""), -1);
    vtest::write_file(doc("a/one"), "12345");
    vtest::write_file(doc("a/b/c/two"), "123");
    EXPECT_EQ(impl->length_file("/document/a/one"), 5);
    EXPECT_EQ(impl->length_file("/document/a/none"), -1);
    // length_folder sums files at every depth, 5 + 3 = 8; for a file it is that file's size, a
    // missing path gives 0 and an empty one -1.
    EXPECT_EQ(impl->length_folder("/document/a"), 8);
    EXPECT_EQ(impl->length_folder("/document/a/one"), 5);
    EXPECT_EQ(impl->length_folder("/document/nothing"), 0);
    EXPECT_EQ(impl->length_folder(""), -1);

    zor_file_stat st;
    EXPECT_EQ(impl->status_file("/document/a/one", st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_NE(impl->status_file("/document/a/none", st), 0);

    EXPECT_EQ(impl->copy_folder("/document/a", "/document/copy"), 0);
    EXPECT_EQ(vtest::read_file(doc("copy/b/c/two")), "123");
    // A folder moves across roots from document to cache, leaving nothing behind and keeping its 8
    // bytes.
    EXPECT_EQ(impl->move_folder("/document/copy", "/cache/moved"), 0);
    EXPECT_EQ(impl->get_kind("/document/copy"), 0);
    EXPECT_EQ(impl->length_folder("/cache/moved"), 8);

    // Clearing keeps the folder but empties it; a missing folder cannot be cleared.
    EXPECT_EQ(impl->clear_folder("/document/a"), 0);
    EXPECT_EQ(impl->is_folder("/document/a"), 1);
    EXPECT_EQ(impl->length_folder("/document/a"), 0);
    EXPECT_EQ(impl->clear_folder("/document/a/none"), -1);
    EXPECT_EQ(impl->remove_folder("/document/a"), 0);
    EXPECT_EQ(impl->get_kind("/document/a"), 0);
    // delete_file removes the moved folder too; the second call finds nothing and answers -1.
    EXPECT_EQ(impl->delete_file("/cache/moved"), 0);
    EXPECT_EQ(impl->delete_file("/cache/moved"), -1);
}

TEST_F(FileImpl, ListingsWithPatterns) {
    struct row {
        const char* path;
        int flags;
        const char* pattern;
        int answer;
        std::vector<std::string> names;
    };
    vtest::write_file(doc("a.png"), "1");
    vtest::write_file(doc("b.PNG"), "1");
    vtest::write_file(doc("c.txt"), "1");
    // With flags 2 the root lists its eight roots in a fixed order and answers their count; with
    // flags 0 it lists nothing. Patterns are comma-separated and match without regard to case
    // (b.PNG), an empty one matches everything, and a missing folder or dot segment answers -1.
    const std::vector<row> rows = {
        {"/", 2, "*", 8, {"document", "resource", "temporal", "cache", "music", "movie", "share", "image"}},
        {"/", 2, "doc*,res*", 2, {"document", "resource"}},
        {"/", 0, "*", 0, {}},
        {"/document/", 0, "*.png", 0, {"a.png", "b.PNG"}},
        {"/document/", 0, "*.txt,a.*", 0, {"a.png", "c.txt"}},
        {"/document/", 0, "", 0, {"a.png", "b.PNG", "c.txt"}},
        {"/document/none/", 0, "*", -1, {}},
        {"/document/../", 0, "*", -1, {}},
    };
    for (const row& r : rows) {
        zor_array<zor_file_info> out;
        EXPECT_EQ(impl->list_file(r.path, r.flags, r.pattern, out), r.answer) << r.path << " " << r.pattern;
        std::vector<std::string> names;
        for (int i = 0; i < out.get_count(); ++i) names.push_back(out[i].name.c_str());
        // A folder comes back in the directory's order, which is not fixed, so it is sorted; the
        // root listing's own order is checked as given.
        if (r.path[1] != 0) std::sort(names.begin(), names.end());  // the folder's own order
        EXPECT_EQ(names, r.names) << r.path << " " << r.pattern;
    }
}

TEST_F(FileImpl, MapsWholeFilesAndRanges) {
    std::string content(9000, 0);
    // Each byte is i * 7 cut to a char, so the content varies and includes zero bytes, e.g. byte 0
    // and byte 256 (1792 = 7 * 256).
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7);
    vtest::write_file(doc("big"), content);

    zor_buffer whole;
    EXPECT_EQ(impl->map_file(whole, "/document/big"), 9000);
    ASSERT_FALSE(whole.is_null());
    // The whole file is mapped into memory rather than read, as the buffer's internal class shows.
    EXPECT_STREQ(whole.get_internal()->get_class_name(), "zor_buffer_internal_mmap");
    EXPECT_EQ(text(whole), content);

    zor_buffer part;
    EXPECT_EQ(impl->map_file_part(part, "/document/big", 5000, 100), 100);
    EXPECT_EQ(text(part), content.substr(5000, 100));

    struct row {
        int offset, length;
    };
    // Ranges past the end, negative or empty are refused.
    for (row r : {row{8950, 100}, row{9000, 1}, row{-1, 10}, row{0, 0}, row{0, 9001}}) {
        zor_buffer b;
        EXPECT_EQ(impl->map_file_part(b, "/document/big", r.offset, r.length), -1) << r.offset << "+" << r.length;
        EXPECT_TRUE(b.is_null());
    }
    // 8900 + 100 ends exactly at byte 9000 and is accepted.
    EXPECT_EQ(impl->map_file_part(part, "/document/big", 8900, 100), 100);
    zor_buffer none;
    EXPECT_EQ(impl->map_file(none, "/document/missing"), -1);
    EXPECT_EQ(impl->map_file(none, ""), -1);
    EXPECT_EQ(impl->map_file(none, "/document/"), -1);  // a folder
}

// Each game has its own writable roots, named by its checked identifier or
// else its folder's name; two games never share a "/document/configure".
// The launch's settings table, read from a table of variables.
zor_settings env_table(std::map<std::string, std::string> vars) {
    // A name missing from the table reads as an empty string, so an unset variable and an empty
    // one look alike.
    return zor_settings::read([vars](const char* name) {
        auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    });
}

zor_game load_game(const std::string& folder, const zor_settings& env, const std::string& data = "") {
    zor_game g;
    std::string error;
    // A failed load fails the test with its error text, but the default game is still returned.
    EXPECT_TRUE(zor_game::load(folder, data, &g, &error, env)) << error;
    return g;
}

TEST(FileRoots, EachGameHasItsOwnSaveFolders) {
    vtest::temp_dir tmp;
    const auto env = env_table({{"XDG_DATA_HOME", tmp.file("data")}, {"XDG_CACHE_HOME", tmp.file("cache")}});
    struct game_case {
        const char* folder;
        const char* properties;  // null: no app.properties
        const char* id;
    };
    // The id comes from CFBundleIdentifier with spaces trimmed, else the folder's name; an
    // identifier that fails the check (../../etc, ..) falls back to the folder name, in which a
    // space becomes '_'.
    const game_case cases[] = {
        {"one", "CFBundleIdentifier=org.example.one\n", "org.example.one"},
        {"two", "CFBundleIdentifier = org.example.two \n", "org.example.two"},
        {"plain", nullptr, "plain"},
        {"bad id", "CFBundleIdentifier=../../etc\n", "bad_id"},
        {"dots", "CFBundleIdentifier=..\n", "dots"},
    };
    for (const game_case& c : cases) {
        const std::string folder = tmp.file(std::string("games/") + c.folder);
        // init/init.ios is put in every game folder before it is loaded.
        std::filesystem::create_directories(folder + "/init");
        vtest::write_file(folder + "/init/init.ios", "");
        if (c.properties) vtest::write_file(folder + "/app.properties", c.properties);
        EXPECT_EQ(zor_game_id(folder), c.id) << c.folder;
        const zor_game g = load_game(folder, env);
        EXPECT_EQ(g.id, c.id) << c.folder;
        const zor_file_roots r = zor_file_roots::for_game(g);
        EXPECT_EQ(r.resource, folder) << c.folder;
        // Data and cache homes are XDG_DATA_HOME and XDG_CACHE_HOME with vantrel and the id
        // appended.
        EXPECT_EQ(r.data_home, tmp.file("data") + "/vantrel/" + c.id) << c.folder;
        EXPECT_EQ(r.cache_home, tmp.file("cache") + "/vantrel/" + c.id) << c.folder;
        // Every file of the game lives under its id.
        EXPECT_EQ(g.folders.prefs, r.data_home + "/preferences.json") << c.folder;
        EXPECT_EQ(g.folders.keychain, r.data_home + "/keychain") << c.folder;
        EXPECT_EQ(g.folders.crash, r.data_home + "/crash") << c.folder;
        EXPECT_EQ(g.folders.keychain_namespace, c.id) << c.folder;
        // Without the data option the key store is not private.
        EXPECT_FALSE(g.folders.private_store) << c.folder;
    }
    // Two games write their configure files apart.
    for (const char* g : {"one", "two"}) {
        zor_file_implement_ios files(zor_file_roots::for_game(load_game(tmp.file(std::string("games/") + g), env)));
        // The buffer takes the first three bytes of the game's name, so each configure file holds
        // one or two.
        zor_buffer b(g, 3);
        ASSERT_EQ(files.save_file("/document/configure", b), 3) << g;
    }
    EXPECT_EQ(vtest::read_file(tmp.file("data/vantrel/org.example.one/document/configure")), "one");
    EXPECT_EQ(vtest::read_file(tmp.file("data/vantrel/org.example.two/document/configure")), "two");
    // Letters, digits, '-', '_' and '.' pass; a slash, an empty id and one of 129 characters fail.
    EXPECT_TRUE(zor_game_id_valid("a-b_c.9"));
    EXPECT_FALSE(zor_game_id_valid("a/b"));
    EXPECT_FALSE(zor_game_id_valid(""));
    EXPECT_FALSE(zor_game_id_valid(std::string(129, 'a')));
}

TEST(FileRoots, ComeFromTheEnvironmentOrTheDataOption) {
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("g");
    std::filesystem::create_directories(folder + "/init");
    vtest::write_file(folder + "/init/init.ios", "");
    vtest::write_file(folder + "/app.properties", "CFBundleIdentifier=org.example.g\n");
    zor_game g = load_game(folder, env_table({{"XDG_DATA_HOME", "/home/u/.data"},
                                              {"XDG_CACHE_HOME", "/home/u/.cachex"},
                                              {"HOME", "/home/u"}}));
    // Absolute XDG folders are used as given, with vantrel and the id appended.
    EXPECT_EQ(g.folders.data, "/home/u/.data/vantrel/org.example.g");
    EXPECT_EQ(g.folders.cache, "/home/u/.cachex/vantrel/org.example.g");
    // A relative XDG folder is ignored: the home's default.
    g = load_game(folder, env_table({{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}));
    // With no usable XDG folder the data home falls back to HOME/.local/share and the cache home
    // to HOME/.cache.
    EXPECT_EQ(g.folders.data, "/home/u/.local/share/vantrel/org.example.g");
    EXPECT_EQ(g.folders.cache, "/home/u/.cache/vantrel/org.example.g");
    // --data DIR: everything under DIR, whatever the environment says, and the
    // key store keeps to its files there.
    g = load_game(folder, env_table({{"XDG_DATA_HOME", "/home/u/.data"}, {"HOME", "/home/u"}}), tmp.file("run"));
    EXPECT_EQ(g.folders.data, tmp.file("run") + "/data");
    EXPECT_EQ(g.folders.cache, tmp.file("run") + "/cache");
    EXPECT_EQ(g.folders.keychain, tmp.file("run") + "/data/keychain");
    EXPECT_TRUE(g.folders.private_store);
    // A folder that is no game is refused.
    zor_game none;
    std::string error;
    // A path with no game there fails, and the error says no game folder.
    EXPECT_FALSE(zor_game::load(tmp.file("nothing"), "", &none, &error, env_table({})));
    EXPECT_NE(error.find("no game folder"), std::string::npos);
}

// Each setting of app.properties, overridden by its variable when that is set.
TEST(GameSettings, PropertiesWithTheirOverrides) {
    vtest::temp_dir tmp;
    const std::string folder = tmp.file("g");
    std::filesystem::create_directories(folder + "/init");
    vtest::write_file(folder + "/init/init.ios", "");
    vtest::write_file(folder + "/app.properties",
                      "CFBundleIdentifier=org.example.g\nCFBundleDisplayName=Gee\nCFBundleVersion=7\n"
                      "CFBundleShortVersionString=1.2\nAnalyticsAppId=file-id\nAnalyticsAppSecret=file-secret\n"
                      "AnalyticsServiceURL=http://127.0.0.1:1/a\nAccountServiceURL=http://127.0.0.1:1/acct\n"
                      "store=sandbox\n");
    zor_game g = load_game(folder, env_table({}));
    // Name, build and version come from the CFBundle keys; other keys are read through setting().
    EXPECT_EQ(g.name, "Gee");
    EXPECT_EQ(g.build, "7");
    EXPECT_EQ(g.version, "1.2");
    EXPECT_EQ(g.setting("AnalyticsAppId"), "file-id");
    EXPECT_EQ(g.setting("AnalyticsAppSecret"), "file-secret");
    EXPECT_EQ(g.setting("store"), "sandbox");
    EXPECT_EQ(g.services.analytics_url, "http://127.0.0.1:1/a");
    // The account URL gains a trailing slash; the analytics URL is kept as written.
    EXPECT_EQ(g.services.account_url, "http://127.0.0.1:1/acct/");
    g = load_game(folder, env_table({{"VANTREL_ANALYTICS_APP_ID", "env-id"},
                                     {"VANTREL_ANALYTICS_URL", "http://127.0.0.1:2/b"},
                                     {"VANTREL_STORE", "none"}}));
    // Each variable overrides only its own setting: the secret and the account URL still come from
    // the file.
    EXPECT_EQ(g.setting("AnalyticsAppId"), "env-id");
    EXPECT_EQ(g.setting("AnalyticsAppSecret"), "file-secret");
    EXPECT_EQ(g.setting("store"), "none");
    EXPECT_EQ(g.services.analytics_url, "http://127.0.0.1:2/b");
    EXPECT_EQ(g.services.account_url, "http://127.0.0.1:1/acct/");
}

}  // namespace
