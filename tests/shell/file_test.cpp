/*
 * Tests the engine's virtual file layer against a real folder tree owned by vtest::folder_files,
 * which maps virtual paths such as /document/ui/a.png to disk paths through files.real. SetUp
 * installs that mapping with zor_file_init and seeds a shipped /resource tree and a writable
 * /document tree that share a ui folder, so pack lookups can be compared across both roots. The
 * cases check return values and then look at the disk directly. Byte operations give a count or
 * -1, delete and folder operations give 1 or 0, and listings give 0 or a negative value.
 */
#include "engine/core/zor_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "folder_files.h"

namespace {

namespace fs = std::filesystem;

// Passes the explicit size, so bytes after an embedded NUL (as in the 24-byte path below) stay
// part of the path instead of ending it.
zorcstringref R(const std::string& s) {
    return zorcstringref(s.data(), static_cast<int>(s.size()));
}

// Builds a buffer holding exactly the string's bytes, used as the payload for saves.
zor_buffer bytes(const std::string& s) {
    zor_buffer b;
    b.set(s.data(), static_cast<int>(s.size()), 0);
    return b;
}

std::string text(const zor_buffer& b) {
    // Reads get_size bytes, so the result does not depend on the buffer ending in a zero byte.
    return std::string(reinterpret_cast<const char*>(b.get_data()), static_cast<size_t>(b.get_size()));
}

std::vector<std::string> names(const zor_array<zor_file_info>& a) {
    std::vector<std::string> out;
    // Keeps the listing's order, so the expected vectors below check order as well as membership.
    for (int i = 0; i < a.get_count(); ++i) out.emplace_back(a[i].name.get_data(), a[i].name.get_length());
    return out;
}

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zor_file_init(&files);
        // Every seeded file holds 5 bytes, which is why 5 is the expected length and load count
        // throughout. a.png exists under both roots, b.txt only under /resource and c.png only
        // under /document, which PacksPreferDocuments relies on.
        put("/resource/init/init.ios", "start");
        put("/resource/ui/a.png", "res-a");
        put("/resource/ui/b.txt", "res-b");
        put("/document/ui/a.png", "doc-a");
        put("/document/ui/c.png", "doc-c");
        put("/document/notes.txt", "notes");
        // Made directly on disk because put only writes files; Listing expects this empty folder.
        fs::create_directories(files.real("/document/empty"));
    }
    // Clears the mapping SetUp installed before the fixture's files member is destroyed with the
    // fixture.
    void TearDown() override { zor_file_init(nullptr); }
    void put(const std::string& v, const std::string& content) {
        // Creates the real parent folders first, so nested virtual paths can be written.
        fs::create_directories(fs::path(files.real(v)).parent_path());
        vtest::write_file(files.real(v), content);
    }
    // Checks the real disk rather than asking the layer, so a refused call cannot hide a change
    // behind its own exists answer.
    bool there(const std::string& v) { return fs::exists(files.real(v)); }

    vtest::folder_files files;
};

TEST_F(FileLayerTest, RefusedPathsTouchNothing) {
    // Paths a script or a download might hand in: each is refused before it
    // reaches the platform.
    put("/document/victim.txt", "keep");
    // Parent and current segments, a backslash, a root the layer does not know, a path without the
    // leading slash, and an empty path.
    const char* const bad[] = {
        "/document/../resource/init/init.ios",
        "/document/../../etc/passwd",
        "/document/./notes.txt",
        "/document/ui/../notes.txt",
        "/document\\notes.txt",
        "/etc/passwd",
        "document/notes.txt",
        "",
    };
    // Each operation has its own refusal value: -1 for load, save and length, 0 for delete and the
    // folder calls, false for exists, and a negative result with nothing appended for list.
    for (const char* p : bad) {
        zor_buffer b;
        EXPECT_EQ(zor_file_load(R(p), b), -1) << p;
        EXPECT_EQ(zor_file_save(R(p), bytes("x")), -1) << p;
        EXPECT_EQ(zor_file_delete(R(p)), 0) << p;
        EXPECT_FALSE(zor_file_exists(R(p))) << p;
        EXPECT_EQ(zor_file_length(R(p)), -1) << p;
        EXPECT_EQ(zor_file_create_folder(R(p)), 0) << p;
        EXPECT_EQ(zor_file_remove_folder(R(p)), 0) << p;
        zor_array<zor_file_info> out;
        EXPECT_LT(zor_file_list(R(p), R(""), 0, out), 0) << p;
        EXPECT_EQ(out.get_count(), 0) << p;
    }
    // 19 path characters, a zero byte and ".png" make 24. If the layer stopped at the zero it
    // would open notes.txt, so -1 shows the whole length was checked.
    const std::string nul("/document/notes.txt\0.png", 24);
    zor_buffer b;
    EXPECT_EQ(zor_file_load(R(nul), b), -1);
    // The saves and deletes above left the disk unchanged.
    EXPECT_EQ(vtest::read_file(files.real("/document/victim.txt")), "keep");
    EXPECT_TRUE(there("/resource/init/init.ios"));
}

TEST_F(FileLayerTest, ResourceRootIsReadOnly) {
    // Covers the root itself, a doubled slash and "/resourcex/a", a name that only starts like the
    // root. Writes and deletes fail for all of them.
    const char* const guarded[] = {"/resource/init/init.ios", "/resource/init", "/resource/ui/a.png",
                                   "/resource/", "/resource//init/init.ios", "/resourcex/a"};
    for (const char* p : guarded) {
        EXPECT_EQ(zor_file_delete(R(p)), 0) << p;
        EXPECT_EQ(zor_file_save(R(p), bytes("x")), -1) << p;
        EXPECT_EQ(zor_file_remove_folder(R(p)), 0) << p;
    }
    // Creating a folder under /resource is refused as well, and the disk check confirms nothing
    // was made.
    EXPECT_EQ(zor_file_create_folder(R("/resource/new")), 0);
    EXPECT_FALSE(there("/resource/new"));
    EXPECT_EQ(vtest::read_file(files.real("/resource/init/init.ios")), "start");
    zor_buffer b;
    // Reads under /resource still work: 5 is the length of "start".
    EXPECT_EQ(zor_file_load(R("/resource/init/init.ios"), b), 5);
    EXPECT_EQ(text(b), "start");
}

TEST_F(FileLayerTest, FileOperations) {
    EXPECT_TRUE(zor_file_exists(R("/document/notes.txt")));
    // exists answers only for files, so the ui folder gives false.
    EXPECT_FALSE(zor_file_exists(R("/document/ui")));
    EXPECT_EQ(zor_file_length(R("/document/notes.txt")), 5);
    // /document/ui holds "doc-a" and "doc-c", 5 + 5 = 10.
    EXPECT_EQ(zor_file_length(R("/document/ui")), 10);  // folder: its files' total
    EXPECT_EQ(zor_file_length(R("/document/missing")), -1);

    EXPECT_EQ(zor_file_save(R("/document/out.bin"), bytes("hello")), 5);
    zor_buffer b;
    // The doubled slash is accepted and reaches the file saved above.
    EXPECT_EQ(zor_file_load(R("/document//out.bin"), b), 5);
    EXPECT_EQ(text(b), "hello");

    zor_file_stat st;
    EXPECT_EQ(zor_file_status(R("/document/out.bin"), st), 0);
    EXPECT_EQ(st.size, 5);

    EXPECT_EQ(zor_file_delete(R("/document/out.bin")), 1);
    EXPECT_EQ(zor_file_delete(R("/document/out.bin")), 0);  // nothing there
    // Delete removes a non-empty folder with its contents in one call.
    EXPECT_EQ(zor_file_delete(R("/document/ui")), 1);       // a folder with contents
    EXPECT_FALSE(there("/document/ui"));
}

TEST_F(FileLayerTest, Folders) {
    // Trailing and doubled slashes are accepted, and the missing parent a is created along with b.
    EXPECT_EQ(zor_file_create_folder(R("/cache/a/b//")), 1);
    EXPECT_TRUE(fs::is_directory(files.real("/cache/a/b")));
    EXPECT_TRUE(zor_file_exists_folder(R("/cache/a/b/")));
    EXPECT_TRUE(zor_file_exists_folder(R("/cache/")));
    // Removes a together with its child b. The second call finds nothing and returns 0.
    EXPECT_EQ(zor_file_remove_folder(R("/cache/a//")), 1);
    EXPECT_FALSE(there("/cache/a"));
    EXPECT_EQ(zor_file_remove_folder(R("/cache/a")), 0);
}

TEST_F(FileLayerTest, Listing) {
    zor_array<zor_file_info> all;
    EXPECT_EQ(zor_file_list(R("/document/ui"), R(""), 0, all), 0);
    EXPECT_EQ(names(all), (std::vector<std::string>{"a.png", "c.png"}));

    zor_array<zor_file_info> png;
    put("/document/ui/d.txt", "d");
    // The pattern matches case-insensitively, so "*.PNG" finds both .png files, while d.txt,
    // written just before, is left out.
    EXPECT_EQ(zor_file_list(R("/document/ui"), R("*.PNG"), 0, png), 0);
    EXPECT_EQ(names(png), (std::vector<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(png[0].kind, ZOR_FILE_KIND_FILE);

    // A listing appends to what the array holds.
    EXPECT_EQ(zor_file_list(R("/document/"), R("*.txt,empty"), 0, png), 0);
    EXPECT_EQ(names(png), (std::vector<std::string>{"a.png", "c.png", "empty", "notes.txt"}));
    EXPECT_EQ(png[2].kind, ZOR_FILE_KIND_FOLDER);

    zor_array<zor_file_info> roots;
    // With 2 as the third argument, the listing from the root of the seeded tree is expected to
    // give exactly 8 entries.
    EXPECT_EQ(zor_file_list(R("/"), R(""), 2, roots), 0);
    EXPECT_EQ(roots.get_count(), 8);

    zor_array<zor_file_info> none;
    EXPECT_LT(zor_file_list(R("/document/missing"), R(""), 0, none), 0);
    // A root without its slash is no path.
    EXPECT_LT(zor_file_list(R("/document"), R(""), 0, none), 0);
    // Neither failed listing appended anything.
    EXPECT_EQ(none.get_count(), 0);
}

TEST_F(FileLayerTest, PacksPreferDocuments) {
    zor_buffer b;
    // Pack "ui" finds the /document copy of a.png first and falls back to /resource only for
    // b.txt, which exists only there.
    EXPECT_EQ(zor_pack_load_file(R("ui"), R("a.png"), b), 5);
    EXPECT_EQ(text(b), "doc-a");
    EXPECT_EQ(zor_pack_load_file(R("ui"), R("b.txt"), b), 5);
    EXPECT_EQ(text(b), "res-b");
    EXPECT_EQ(zor_pack_length_file(R("ui"), R("c.png")), 5);
    EXPECT_EQ(zor_pack_length_file(R("ui"), R("none")), -1);
    EXPECT_TRUE(zor_pack_exists_file(R("ui"), R("b.txt")));
    EXPECT_FALSE(zor_pack_exists_file(R("ui"), R("none")));

    // Deleting the document copy uncovers the shipped one.
    EXPECT_EQ(zor_pack_delete_file(R("ui"), R("a.png")), 1);
    EXPECT_EQ(zor_pack_load_file(R("ui"), R("a.png"), b), 5);
    EXPECT_EQ(text(b), "res-a");
    // b.txt has no /document copy, so there is nothing the pack may delete.
    EXPECT_EQ(zor_pack_delete_file(R("ui"), R("b.txt")), 0);  // only under /resource/
    EXPECT_TRUE(there("/resource/ui/b.txt"));

    zor_array<zor_file_info> list;
    // Restores the document copy, so the listing shows both copies of a.png.
    put("/document/ui/a.png", "doc-a");
    EXPECT_EQ(zor_pack_list_file(R("ui"), R(""), list), 0);
    // Document entries come first, then shipped ones, and a name found in both roots is listed
    // twice.
    EXPECT_EQ(names(list), (std::vector<std::string>{"a.png", "c.png", "a.png", "b.txt"}));
}

TEST_F(FileLayerTest, PackLifecycle) {
    EXPECT_FALSE(zor_pack_exists(R("save")));
    // The pack folder /document/save does not exist yet; saving into it creates it.
    EXPECT_EQ(zor_pack_save_file(R("save"), R("slot1"), bytes("data")), 4);  // creates the pack
    EXPECT_TRUE(zor_pack_exists(R("save")));
    // An empty buffer is refused, with -1.
    EXPECT_EQ(zor_pack_save_file(R("save"), R("slot1"), zor_buffer()), -1);
    // cleans empties the pack but keeps its folder, as the next two checks show.
    EXPECT_EQ(zor_pack_cleans(R("save")), 1);
    EXPECT_TRUE(zor_pack_exists(R("save")));
    EXPECT_FALSE(there("/document/save/slot1"));
    EXPECT_EQ(zor_pack_delete(R("save")), 1);
    EXPECT_FALSE(zor_pack_exists(R("save")));
    EXPECT_EQ(zor_pack_create(R("fresh")), 1);
    EXPECT_TRUE(there("/document/fresh"));
    // The shipped part of a pack is never removed.
    EXPECT_EQ(zor_pack_delete(R("init")), 0);
    EXPECT_TRUE(there("/resource/init/init.ios"));
}

TEST_F(FileLayerTest, PackNamesAreSingleNames) {
    put("/document/secret.txt", "s");
    struct names_case {
        const char* pack;
        const char* name;
    };
    // Pack and file names must each be one non-empty segment with no slash, backslash, "." or
    // "..". {".", "secret.txt"} would otherwise reach the file placed at the /document root above.
    const names_case bad[] = {
        {"", "a.png"}, {"ui", ""}, {"..", "notes.txt"}, {"ui", "../notes.txt"}, {"ui/..", "notes.txt"},
        {"ui", "sub/a.png"}, {"../resource/ui", "a.png"}, {"ui", ".."}, {"ui\\x", "a"}, {".", "secret.txt"},
    };
    for (const auto& c : bad) {
        zor_buffer b;
        EXPECT_EQ(zor_pack_load_file(R(c.pack), R(c.name), b), -1) << c.pack << " " << c.name;
        EXPECT_EQ(zor_pack_save_file(R(c.pack), R(c.name), bytes("x")), -1) << c.pack << " " << c.name;
        EXPECT_EQ(zor_pack_delete_file(R(c.pack), R(c.name)), 0) << c.pack << " " << c.name;
        EXPECT_FALSE(zor_pack_exists_file(R(c.pack), R(c.name))) << c.pack << " " << c.name;
        EXPECT_EQ(zor_pack_length_file(R(c.pack), R(c.name)), -1) << c.pack << " " << c.name;
    }
    // An empty pack name would be the whole documents root.
    EXPECT_EQ(zor_pack_delete(R("")), 0);
    EXPECT_EQ(zor_pack_cleans(R("")), 0);
    EXPECT_FALSE(zor_pack_exists(R("")));
    EXPECT_TRUE(there("/document/secret.txt"));
    EXPECT_TRUE(there("/document/notes.txt"));
}

}  // namespace
