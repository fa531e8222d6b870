// The file, pack and keychain modules over the shipped file and key-store
// implementations with their roots taken from temporary XDG folders, the way
// the program finds them: what a script writes lands under those folders and
// nowhere else, and key-store items keep their exact bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/zor_file.h"
#include "atomic_seam.h"
#include "script_kit.h"
#include "testkit.h"
#include "script/qbind_file.h"
#include "script/qbind_keychain.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_kchain_implement_ios.h"

namespace fs = std::filesystem;

namespace {

// The game these tests play: the resource folder as its folder, its saves
// under the temporary data and cache homes, as the launch reads it.
zor_game game_in(const std::string& resource, const std::string& data, const std::string& cache) {
    fs::create_directories(resource + "/init");
    vtest::write_file(resource + "/init/init.ios", "");
    vtest::write_file(resource + "/app.properties", "CFBundleIdentifier=org.example.modules\n");
    zor_game g;
    std::string error;
    zor_settings settings;
    settings.data_home = data;
    settings.cache_home = cache;
    const bool loaded = zor_game::load(resource, "", &g, &error, settings);
    EXPECT_TRUE(loaded) << error;
    return g;
}

class PlatformModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A shipped file, levels/b, lets the tests check that no write or delete reaches
        // /resource.
        fs::create_directories(resource.path() + "/levels");
        vtest::write_file(resource.path() + "/levels/b", "shipped");
        zor_file_init(&files);
        qbind_open_file(s.get());
        qbind_open_pack(s.get());
        qbind_open_keychain(s.get(), &keys);
        // bytes copies a Lua string into a bufx one byte at a time. Its capacity is at least 1, so
        // bytes('') still makes a buffer.
        ASSERT_EQ(s.run("function bytes(s)\n"
                        "  local b = bufx.new(math.max(#s, 1))\n"
                        "  for i = 1, #s do b:write_ubyte(s:byte(i)) end\n"
                        "  return b\n"
                        "end"),
                  "");
    }
    void TearDown() override { zor_file_init(nullptr); }

    // Members are built in the order they are declared: the three folders, then the game that uses
    // their paths, then the file roots and key store built from that game.
    vtest::temp_dir data, cache, resource;
    zor_game game = game_in(resource.path(), data.path(), cache.path());
    zor_file_implement_ios files{zor_file_roots::for_game(game)};
    zor_kchain_implement_ios keys{"vantrel", game.folders.keychain, false, game.id};
    vtest::script_state s;
};

// Every regular file below a folder, as paths relative to it.
std::string files_below(const std::string& root) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out += fs::relative(e.path(), root).string() + ";";
    return out;
}

TEST_F(PlatformModulesTest, ScriptFilesLandUnderTheXdgRoots) {
    ASSERT_EQ(s.run("assert(file.save_file('/document/a.txt', bytes('0123456789')))\n"
                    "assert(file.save_file('/cache/c.bin', bytes('c')))\n"
                    "assert(pack.save_file('levels', 'a', bytes('doc a')))"),
              "");
    const std::string data_files = files_below(data.path());
    EXPECT_NE(data_files.find("a.txt"), std::string::npos) << data_files;
    EXPECT_NE(data_files.find("levels/a"), std::string::npos) << data_files;
    EXPECT_NE(files_below(cache.path()).find("c.bin"), std::string::npos);
    EXPECT_EQ(s.eval("file.length_file('/document/a.txt')"), "10");
    // The levels pack counts 2: the saved a under the data folder and the shipped b under
    // /resource.
    EXPECT_EQ(s.eval("#pack.list_file('levels')"), "2");

    // Escapes and writes to the resources change nothing anywhere.
    const std::string before = files_below(data.path()) + "|" + files_below(cache.path()) + "|" +
                               files_below(resource.path());
    const char* const attempts[] = {
        "file.save_file('/resource/levels/b', bytes('evil'))",
        "file.save_file('/document/../resource/levels/x', bytes('evil'))",
        "file.save_file('/document/../../x', bytes('evil'))",
        "file.delete_file('/resource/levels/b')",
        "file.remove_folder('/resource/levels')",
        "pack.delete_pack('..')",
        "pack.save_file('..', 'x', bytes('evil'))",
        "pack.save_file('levels', '../x', bytes('evil'))",
        "pack.cleans_pack('../resource')",
    };
    // Each attempt either leaves the allowed roots or writes to /resource, and each answers false.
    for (const char* a : attempts) EXPECT_EQ(s.eval(a), "false") << a;
    EXPECT_EQ(files_below(data.path()) + "|" + files_below(cache.path()) + "|" + files_below(resource.path()), before);
    EXPECT_EQ(vtest::read_file(resource.path() + "/levels/b"), "shipped");
}

// A save that fails at any step of the rewrite answers false to the script,
// and the old bytes are what it reads back.
TEST_F(PlatformModulesTest, ASaveThatFailsAtAnyStepAnswersFalseAndKeepsTheOldBytes) {
    ASSERT_EQ(s.run("assert(file.save_file('/document/a.txt', bytes('old a')))\n"
                    "assert(pack.save_file('levels', 'a', bytes('old pack')))\n"
                    "assert(keychain.set('k', 'old key'))"),
              "");
    // The atomic_seam makes the named step of the write, fsync and rename sequence fail with EIO
    // while it is in scope.
    const char* const steps[] = {"write", "fsync file", "close file", "rename", "fsync folder"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        {
            vtest::atomic_seam seam(step, EIO);
            EXPECT_EQ(s.eval("file.save_file('/document/a.txt', bytes('new a'))"), "false");
            EXPECT_EQ(s.eval("pack.save_file('levels', 'a', bytes('new pack'))"), "false");
            EXPECT_EQ(s.eval("keychain.set('k', 'new key')"), "false");
            // A key that never existed must not appear after a failed first save.
            EXPECT_EQ(s.eval("keychain.set('k2', 'a new key')"), "false");
        }
        EXPECT_EQ(s.eval("file.load_file('/document/a.txt'):read_cstr(5)"), "old a");
        EXPECT_EQ(s.eval("pack.load_file('levels', 'a'):read_cstr(8)"), "old pack");
        EXPECT_EQ(s.eval("keychain.get('k')"), "old key");
        EXPECT_EQ(s.eval("keychain.get('k2')"), "nil");
    }
}

TEST_F(PlatformModulesTest, KeychainKeepsExactBytesInPrivateFiles) {
    struct item {
        const char* key;
        std::string value;
    };
    // These values cover an empty string and embedded NULs, which a C-string path would cut short.
    const item items[] = {
        {"empty", ""},
        {"nuls", std::string("a\0b\0\0", 5)},
        {"plain", "secret"},
    };
    lua_State* L = s.get();
    for (const item& i : items) {
        lua_getglobal(L, "keychain");
        lua_getfield(L, -1, "set");
        lua_pushstring(L, i.key);
        // lua_pushlstring passes the full length, so the NULs reach keychain.set.
        lua_pushlstring(L, i.value.data(), i.value.size());
        ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0);
        EXPECT_TRUE(lua_toboolean(L, -1)) << i.key;
        // Removes both the call's result and the keychain table.
        lua_pop(L, 2);
    }
    for (const item& i : items) {
        lua_getglobal(L, "keychain");
        lua_getfield(L, -1, "get");
        lua_pushstring(L, i.key);
        ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
        size_t n = 0;
        const char* got = lua_tolstring(L, -1, &n);
        ASSERT_NE(got, nullptr) << i.key;
        EXPECT_EQ(std::string(got, n), i.value) << i.key;
        lua_pop(L, 2);
        // The item lives in the game's private folder under the XDG data root.
        const std::string path = keys.item_path(i.key);
        // The item path must lie under the data home, in vantrel/<bundle id>/keychain.
        EXPECT_EQ(path.rfind(data.path() + "/vantrel/org.example.modules/keychain/", 0), 0u) << path;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        // Each item file is 0600, readable and writable only by its owner.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(s.eval("keychain.del('plain')"), "true");
    EXPECT_EQ(s.eval("keychain.get('plain')"), "nil");
    EXPECT_EQ(s.eval("keychain.get('never set')"), "nil");
    // Lua reads '\0' in the string literal as a NUL byte, so the comparison covers all 5 bytes.
    EXPECT_EQ(s.eval("keychain.get('nuls') == 'a\\0b\\0\\0'"), "true");
}

}  // namespace
