// The one way the program rewrites a file and reads one back: whole or not at
// all on a real full disk (a small tmpfs) and whichever of its system calls
// fails (through the writer's table of calls), temporaries that listings hide and
// that a later start removes when their writer is gone, a lock that two
// processes take in turn, reads that refuse a FIFO without blocking, and the
// bounded JSON parse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_json.h"
#include "atomic_seam.h"
#include "small_disk.h"
#include "testkit.h"

namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

size_t count_entries(const std::string& folder) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
    return n;
}

TEST(AtomicFile, WritesWholeAndReadsBack) {
    vtest::temp_dir tmp;
    const std::string path = tmp.file("a.json");
    ASSERT_EQ(zor_atomic_write(path, "first", 5, 0600), 0);
    ASSERT_EQ(zor_atomic_write(path, "second", 6, 0600), 0);
    std::string text;
    ASSERT_EQ(zor_read_regular_file(path, 100, text), 0);
    EXPECT_EQ(text, "second");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(count_entries(tmp.path()), 1u);  // no temporary left
    EXPECT_EQ(zor_read_regular_file(path, 5, text), EFBIG);
    EXPECT_EQ(zor_read_regular_file(tmp.file("none"), 5, text), ENOENT);
    EXPECT_EQ(zor_atomic_write(tmp.file("no/folder"), "x", 1), ENOENT);
}

// The names of a folder's entries, sorted.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> calls(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each step of a rewrite failing: the failure is answered, the old file is
// there byte for byte (or, when there was none, no file), no temporary is
// left; and the steps come in their order: the bytes, the file's sync, the
// rename, the folder's sync.
TEST(AtomicFile, EveryStepThatFailsIsAnsweredAndLeavesTheOldFile) {
    const std::vector<std::string> temp = {"mkostemp", "fchmod", "write", "fsync file", "close file"};
    const std::vector<std::string> swap = {"open folder", "link", "rename", "fsync folder", "close folder"};
    const std::string old_bytes("old\0bytes\n", 10), new_bytes(100000, 'n');
    struct step_case {
        const char* name;
        const char* fail;
        int error;
        bool old_file;                    // a file was there before
        int answer;
        const char* after;                // "old", "new" or "none"
        std::vector<std::string> made;    // the calls in order
    };
    const step_case cases[] = {
        {"all steps succeed", "", 0, true, 0, "new", calls({temp, swap, {"unlink kept"}})},
        {"the first file", "", 0, false, 0, "new", calls({temp, swap})},
        {"the temporary cannot be made", "mkostemp", EACCES, true, EACCES, "old", {"mkostemp"}},
        {"its mode", "fchmod", EPERM, true, EPERM, "old", {"mkostemp", "fchmod", "close file", "unlink temporary"}},
        {"a write", "write", ENOSPC, true, ENOSPC, "old",
         {"mkostemp", "fchmod", "write", "close file", "unlink temporary"}},
        {"the file's sync", "fsync file", EIO, true, EIO, "old", calls({temp, {"unlink temporary"}})},
        {"a delayed write error at close", "close file", EIO, true, EIO, "old", calls({temp, {"unlink temporary"}})},
        {"the folder cannot be opened", "open folder", EACCES, true, EACCES, "old",
         calls({temp, {"open folder", "unlink temporary"}})},
        {"the rename", "rename", EIO, true, EIO, "old",
         calls({temp, {"open folder", "link", "rename", "unlink temporary", "close folder", "unlink kept"}})},
        {"the folder's sync", "fsync folder", EIO, true, EIO, "old", calls({temp, swap, {"rename kept"}})},
        {"the folder's sync of the first file", "fsync folder", EIO, false, EIO, "none",
         calls({temp, swap, {"unlink file"}})},
        // A file system that cannot sync a folder, or link a file.
        {"a folder that cannot be synced", "fsync folder", EINVAL, true, 0, "new", calls({temp, swap, {"unlink kept"}})},
        {"a folder without links", "link", EPERM, true, 0, "new", calls({temp, swap})},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::temp_dir tmp;
        const std::string path = tmp.file("save.bin");
        if (c.old_file) {
            ASSERT_EQ(zor_atomic_write(path, old_bytes.data(), old_bytes.size(), 0600), 0);
        }
        int answer = -1;
        std::vector<std::string> made;
        {
            vtest::atomic_seam seam(c.fail, c.error);
            answer = zor_atomic_write(path, new_bytes.data(), new_bytes.size(), 0600);
            made = seam.calls();
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(made, c.made);
        const std::string after = c.after;
        if (after == "none") {
            EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"save.bin"});  // no temporary
            const std::string bytes = vtest::read_file(path);
            EXPECT_EQ(bytes == old_bytes ? "old" : bytes == new_bytes ? "new" : "other bytes", after);
        }
    }
}

TEST(AtomicFile, FoldersAreMadeWithTheirModeAndAFileInTheWayFails) {
    vtest::temp_dir tmp;
    const std::string deep = tmp.file("a/b/c");
    ASSERT_TRUE(zor_make_folders(deep));
    ASSERT_TRUE(zor_make_folders(deep));  // already there
    for (const std::string& f : {tmp.file("a"), tmp.file("a/b"), deep}) {
        struct stat st;
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    ASSERT_EQ(zor_atomic_write(tmp.file("file"), "x", 1), 0);
    EXPECT_FALSE(zor_make_folders(tmp.file("file/under")));
}

// On a full small disk (args[0]): the old file stays and the failure is answered.
VTEST_CHILD_WORK(atomic_write_on_a_full_disk) {
    const std::string& disk = args.at(0);
    const std::string path = disk + "/list.json";
    if (zor_atomic_write(path, "good", 4) != 0) return 10;
    if (!vtest::fill_disk(disk)) return 11;
    const std::string big(16384, 'x');
    const int err = zor_atomic_write(path, big.data(), big.size());
    if (err != ENOSPC) {
        std::fprintf(stderr, "write on a full disk answered %d\n", err);
        return 12;
    }
    std::string text;
    if (zor_read_regular_file(path, 1 << 20, text) != 0 || text != "good") return 13;
    if (count_entries(disk) != 2) return 14;  // the file and the filler: no temporary left
    return 0;
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndAnswersTheFailure) {
    const int rc = vtest::in_small_disk(64, "atomic_write_on_a_full_disk");
    ASSERT_NE(rc, 77) << "no small disk could be mounted here";
    EXPECT_EQ(rc, 0);
}

TEST(AtomicFile, TemporariesAreHiddenAndThoseOfGoneWritersRemoved) {
    vtest::temp_dir tmp;
    std::filesystem::create_directories(tmp.file("sub"));
    // A writer that has ended: a child that exited (and was waited for).
    const int gone = vtest::spawn_child("exit", {"0"});
    ASSERT_EQ(vtest::wait_child(gone), 0);
    const std::string dead = ".~tmp." + std::to_string(gone) + ".save.txt.AbC123";
    const std::string live = ".~tmp." + std::to_string(::getppid()) + ".save.txt.XyZ789";
    vtest::write_file(tmp.file(dead), "half");
    vtest::write_file(tmp.file("sub/" + dead), "half");
    vtest::write_file(tmp.file(live), "in progress");
    vtest::write_file(tmp.file(".~tmp.notanumber"), "kept");
    vtest::write_file(tmp.file("save.txt"), "whole");
    EXPECT_TRUE(zor_atomic_private_name(dead.c_str()));
    EXPECT_TRUE(zor_atomic_private_name(".~lock.save.txt"));
    EXPECT_FALSE(zor_atomic_private_name("save.txt"));
    EXPECT_FALSE(zor_atomic_private_name(".hidden"));
    EXPECT_EQ(zor_atomic_remove_stale(tmp.path(), false), 1);
    EXPECT_TRUE(std::filesystem::exists(tmp.file("sub/" + dead)));
    EXPECT_EQ(zor_atomic_remove_stale(tmp.path(), true), 1);
    EXPECT_FALSE(std::filesystem::exists(tmp.file(dead)));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("sub/" + dead)));
    EXPECT_TRUE(std::filesystem::exists(tmp.file(live)));
    EXPECT_TRUE(std::filesystem::exists(tmp.file(".~tmp.notanumber")));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("save.txt")));
}

// Adds one to the count in the file args[0] a hundred times by
// read-modify-write under the lock.
VTEST_CHILD_WORK(add_under_the_lock) {
    const std::string& path = args.at(0);
    for (int i = 0; i < 100; ++i) {
        zor_file_lock lock(path);
        if (!lock.held()) return 1;
        std::string text;
        if (zor_read_regular_file(path, 64, text) != 0) return 2;
        const std::string next = std::to_string(std::stoi(text) + 1);
        if (zor_atomic_write(path, next.data(), next.size()) != 0) return 3;
    }
    return 0;
}

TEST(AtomicFile, TheLockIsTakenByOneProcessAtATime) {
    vtest::temp_dir tmp;
    const std::string path = tmp.file("count");
    vtest::write_file(path, "0");
    const int a = vtest::spawn_child("add_under_the_lock", {path}), b = vtest::spawn_child("add_under_the_lock", {path}),
              c = vtest::spawn_child("add_under_the_lock", {path});
    EXPECT_EQ(vtest::wait_child(a), 0);
    EXPECT_EQ(vtest::wait_child(b), 0);
    EXPECT_EQ(vtest::wait_child(c), 0);
    EXPECT_EQ(vtest::read_file(path), "300");
    EXPECT_TRUE(std::filesystem::exists(zor_file_lock::lock_path(path)));
    EXPECT_TRUE(zor_atomic_private_name(std::filesystem::path(zor_file_lock::lock_path(path)).filename().c_str()));
}

// A child is a fresh run of the program, so one started while the test
// holds a lock on another running thread is not stuck on it; and the check a
// child makes before its work sees a running thread.
std::mutex g_held;
VTEST_CHILD_WORK(take_the_held_lock) {
    std::lock_guard<std::mutex> lock(g_held);  // held in the test's process, not in a fresh one
    return std::atoi(args.at(0).c_str());
}

TEST(ChildProcess, StartsAloneBesideARunningThreadThatHoldsALock) {
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, done = false;
    std::thread beside([&] {
        std::lock_guard<std::mutex> held(g_held);
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_one();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return holding; }));
    }
    std::string why;
    EXPECT_FALSE(vtest::single_threaded(&why));
    EXPECT_NE(why.find("other thread(s) running: "), std::string::npos) << why;
    EXPECT_EQ(vtest::wait_child(vtest::spawn_child("take_the_held_lock", {"7"})), 7);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    beside.join();
}

// Only a regular file is read, never through a link: a save that is a link
// to another file is refused as a FIFO or a folder is.
TEST(AtomicFile, AFifoAFolderOrALinkIsRefusedWithoutBlocking) {
    vtest::temp_dir tmp;
    ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    vtest::write_file(tmp.file("plain"), "text");
    ASSERT_EQ(::symlink(tmp.file("fifo").c_str(), tmp.file("link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("plain").c_str(), tmp.file("link-to-file").c_str()), 0);
    const std::string refused[] = {tmp.file("fifo"), tmp.path(), tmp.file("link-to-fifo"), tmp.file("link-to-file")};
    for (const std::string& path : refused) {
        std::string text = "left";
        EXPECT_EQ(zor_read_regular_file(path, 100, text), EINVAL) << path;
        EXPECT_EQ(text, "") << path;
    }
    std::string text;
    EXPECT_EQ(zor_read_regular_file(tmp.file("plain"), 100, text), 0);
    EXPECT_EQ(text, "text");
}

TEST(BoundedJson, SizeAndNestingAreCheckedBeforeParsing) {
    struct json_case {
        const char* name;
        std::string text;
        zor_json_status status;
    };
    const json_case cases[] = {
        {"at the bound", nested(zor_json_max_depth), zor_json_ok},
        {"one past the bound", nested(zor_json_max_depth + 1), zor_json_too_deep},
        {"5,000 deep in a field", "{\"msg\":" + nested(5000) + "}", zor_json_too_deep},
        {"200,000 objects deep", std::string(200000, '{') + std::string(200000, '}'), zor_json_too_deep},
        {"brackets inside strings do not count", "{\"a\":\"" + std::string(500, '[') + "\\\"{{\"}", zor_json_ok},
        // An escaped quote inside a string neither ends it (the brackets
        // after it are still text) nor, read as an end, hides the nesting
        // that follows the string's real end.
        {"brackets after an escaped quote stay text", "[\"\\\"" + std::string(500, '[') + "\"]", zor_json_ok},
        {"an escaped quote hides no nesting", "[\"\\\"\"," + nested(zor_json_max_depth) + "]", zor_json_too_deep},
        {"an escaped backslash ends before the quote", "[\"a\\\\\"," + nested(zor_json_max_depth) + "]",
         zor_json_too_deep},
        {"malformed", "{\"a\":", zor_json_malformed},
        {"empty", "", zor_json_malformed},
    };
    for (const json_case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json out = "untouched";
        EXPECT_EQ(zor_json_parse(c.text, out), c.status);
        if (c.status != zor_json_ok) {
            EXPECT_EQ(out, "untouched");
        }
    }
    nlohmann::ordered_json small;
    EXPECT_EQ(zor_json_parse(std::string("[1,2,3]"), small, 6), zor_json_too_large);
    EXPECT_EQ(zor_json_parse(std::string("[1,2,3]"), small, 7), zor_json_ok);
    EXPECT_EQ(small.size(), 3u);
}

}  // namespace
