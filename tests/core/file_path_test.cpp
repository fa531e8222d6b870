/*
 * Checks the engine's path rules: normalization of absolute paths under a fixed set of roots, the
 * read-only root, and single plain names. The normalized helper pre-fills its output with a
 * marker, so each table row also verifies that a refused path leaves the output untouched.
 */
#include "engine/core/zor_file_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct path_case {
    std::string in;
    bool ok;
    std::string out;
};

std::string normalized(const std::string& in, bool* ok, bool allow_top = false) {
    std::string out = "untouched";
    *ok = zor_file_normalize(in.data(), in.size(), out, allow_top);
    return out;
}

TEST(FilePath, NormalizeTable) {
    // Dot segments are refused, not resolved. Repeated slashes collapse, and a trailing slash
    // survives only on a bare root such as /document/. Roots match case-sensitively and as whole
    // names, so /Document and /resourcex fail. Backslashes and NUL are refused.
    const path_case cases[] = {
        {"/document/a.txt", true, "/document/a.txt"},
        {"/document//a//b/", true, "/document/a/b"},
        {"/document", false, ""},
        {"//cache", false, ""},
        {"/document/", true, "/document/"},
        {"//cache///", true, "/cache/"},
        {"/resource/init/init.ios", true, "/resource/init/init.ios"},
        {"/share/x..y", true, "/share/x..y"},
        {"/document/.hidden", true, "/document/.hidden"},
        {"/document/../resource/x", false, ""},
        {"/document/../../etc/passwd", false, ""},
        {"/document/a/../../b", false, ""},
        {"/document/./a", false, ""},
        {"/document/a/.", false, ""},
        {"/document/a/..", false, ""},
        {"/document\\..\\resource", false, ""},
        {"/document/a\\b", false, ""},
        {"/etc/passwd", false, ""},
        {"/Document/a", false, ""},
        {"/resourcex/a", false, ""},
        {"document/a", false, ""},
        {"", false, ""},
        {"/", false, ""},
        {"//", false, ""},
        {std::string("/document/a\0b", 13), false, ""},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::string out = normalized(c.in, &ok);
        EXPECT_EQ(ok, c.ok) << c.in;
        EXPECT_EQ(out, c.ok ? c.out : "untouched") << c.in;
    }
}

// With allow_top the bare / passes; a .. segment is still refused.
TEST(FilePath, TopOnlyWhenAllowed) {
    bool ok = false;
    EXPECT_EQ(normalized("/", &ok, true), "/");
    EXPECT_TRUE(ok);
    EXPECT_EQ(normalized("/../", &ok, true), "untouched");
    EXPECT_FALSE(ok);
    EXPECT_EQ(normalized("/document/x", &ok, true), "/document/x");
    EXPECT_TRUE(ok);
}

// Read-only means starting at the /resource/ root, not merely containing it.
TEST(FilePath, ReadonlyRoot) {
    EXPECT_TRUE(zor_file_is_readonly("/resource/"));
    EXPECT_TRUE(zor_file_is_readonly("/resource/a"));
    EXPECT_FALSE(zor_file_is_readonly("/document/resource/a"));
    EXPECT_FALSE(zor_file_is_readonly("/"));
}

// A plain name is one component. Empty, . and .., any .. inside, separators and NUL are refused,
// although x..y passes as a path component.
TEST(FilePath, PlainNames) {
    const std::pair<std::string, bool> cases[] = {
        {"pack1", true}, {"a.b.c", true}, {"", false}, {".", false}, {"..", false},
        {"a..b", false}, {"a/b", false}, {"a\\b", false}, {std::string("a\0", 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zor_file_is_plain_name(c.first.data(), c.first.size()), c.second) << c.first;
    }
}

}  // namespace
