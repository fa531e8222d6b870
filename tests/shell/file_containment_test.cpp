// Links and special files planted in the writable roots: nothing reads,
// writes, lists, moves or deletes through a link that leads outside its root,
// and a FIFO is refused instead of blocking the game.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/zor_array.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "testkit.h"
#include "shell/zor_file_implement_ios.h"

namespace {

namespace fs = std::filesystem;

class FileContainment : public ::testing::Test {
protected:
    void SetUp() override {
        roots.resource = tmp.file("res");
        roots.data_home = tmp.file("data/vantrel");
        roots.cache_home = tmp.file("cache/vantrel");
        fs::create_directories(roots.resource);
        outside = tmp.file("outside");
        fs::create_directories(outside + "/deep");
        vtest::write_file(outside + "/secret.txt", "secret");
        vtest::write_file(outside + "/deep/keep.txt", "keep");
        impl.reset(new zor_file_implement_ios(roots));
        fs::create_directories(doc("sub"));
        vtest::write_file(doc("sub/mine.txt"), "mine");
        fs::create_directory_symlink(outside, doc("link"));
        fs::create_symlink(outside + "/secret.txt", doc("secret.txt"));
        fs::create_directory_symlink(doc("sub"), doc("inner"));
        // Asserted because the blocking test needs a real FIFO there.
        ASSERT_EQ(mkfifo(doc("fifo").c_str(), 0600), 0);
    }
    std::string doc(const std::string& name) { return roots.data_home + "/document/" + name; }
    // True while both outside files exist and the folder still holds exactly two entries,
    // secret.txt and deep, so anything planted there or removed from it shows.
    bool outside_intact() {
        return fs::exists(outside + "/secret.txt") && fs::exists(outside + "/deep/keep.txt") &&
               std::distance(fs::directory_iterator(outside), fs::directory_iterator()) == 2;
    }

    vtest::temp_dir tmp;
    zor_file_roots roots;
    std::string outside;
    std::unique_ptr<zor_file_implement_ios> impl;
};

TEST_F(FileContainment, LinksLeadingOutAreRefusedForEveryOperation) {
    zor_buffer out;
    const zor_buffer data("x", 1);
    zor_array<zor_file_info> list;
    EXPECT_EQ(impl->load_file("/document/secret.txt", out), -1);
    EXPECT_EQ(impl->load_file("/document/link/secret.txt", out), -1);
    EXPECT_EQ(impl->map_file(out, "/document/secret.txt"), -1);
    EXPECT_EQ(impl->map_file_part(out, "/document/link/secret.txt", 0, 3), -1);
    EXPECT_EQ(impl->save_file("/document/link/planted.txt", data), -1);
    EXPECT_EQ(impl->clear_folder("/document/link"), -1);
    EXPECT_EQ(impl->remove_folder("/document/link/deep"), -1);
    EXPECT_EQ(impl->delete_file("/document/link/secret.txt"), -1);
    EXPECT_EQ(impl->list_file("/document/link", 0, "*", list), -1);
    // Both directions of a move are refused: out through the link and into it.
    EXPECT_EQ(impl->move_file("/document/link/secret.txt", "/document/taken.txt"), -1);
    EXPECT_EQ(impl->move_file("/document/sub/mine.txt", "/document/link/mine.txt"), -1);
    EXPECT_EQ(impl->copy_file("/document/secret.txt", "/document/copy.txt"), -1);
    EXPECT_EQ(impl->create_folder("/document/link/new"), -1);
    // The path check agrees, answering 0 for a path through the link.
    EXPECT_EQ(impl->is_valid_path("/document/link/secret.txt"), 0);
    EXPECT_TRUE(outside_intact());
    EXPECT_FALSE(fs::exists(doc("taken.txt")));
    EXPECT_FALSE(fs::exists(doc("copy.txt")));
}

TEST_F(FileContainment, LinksInsideTheRootAndPlainFilesStillWork) {
    zor_buffer out;
    // A link that stays inside the root is followed: inner/mine.txt loads its 4 bytes and a save
    // through inner lands in sub.
    EXPECT_EQ(impl->load_file("/document/inner/mine.txt", out), 4);
    EXPECT_EQ(impl->save_file("/document/inner/new.txt", zor_buffer("ab", 2)), 2);
    EXPECT_TRUE(fs::exists(doc("sub/new.txt")));
    EXPECT_EQ(impl->load_file("/document/sub/new.txt", out), 2);
    // A copied folder leaves its links out.
    fs::create_directory_symlink(outside, doc("sub/escape"));
    // The copy takes sub's plain files but not the escape link, neither as a link nor as the
    // folder it leads to.
    EXPECT_EQ(impl->copy_folder("/document/sub", "/document/copied"), 0);
    EXPECT_TRUE(fs::exists(doc("copied/mine.txt")));
    EXPECT_FALSE(fs::exists(doc("copied/escape")));
    EXPECT_FALSE(fs::exists(doc("copied/escape/secret.txt")));
    // Clearing a folder removes a link in it, never what the link leads to.
    EXPECT_EQ(impl->clear_folder("/document/sub"), 0);
    EXPECT_TRUE(outside_intact());
}

// The FIFO would block a plain open for ever: the call returns at once.
TEST_F(FileContainment, SpecialFilesAreRefusedWithoutBlocking) {
    zor_buffer out;
    // Answers -1 at once for a FIFO, and load_file refuses a folder too.
    EXPECT_EQ(impl->load_file("/document/fifo", out), -1);
    EXPECT_EQ(impl->map_file(out, "/document/fifo"), -1);
    EXPECT_EQ(impl->load_file("/document/sub", out), -1);
}

}  // namespace
