// main() of every test program: before any case runs, the process gets
// private XDG data, cache and config folders (a fresh temporary folder,
// removed at the end), so neither the cases nor the programs they start
// (which inherit the environment) read or write the user's own folders, and
// no run finds a file an earlier run left. A case that needs other folders
// sets them for its own run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const char* const k_marker = "VANTREL_TEST_PRIVATE_HOME";

class private_folders {
public:
    private_folders() : owner_(::getpid()) {
        // A test program a case starts as its child (child work) keeps the
        // folders of the program that started it.
        if (const char* parent = std::getenv(k_marker); parent && *parent) return;
        std::error_code ec;
        std::string tmpl = (std::filesystem::temp_directory_path(ec) / "vantrel-home-XXXXXX").string();
        if (ec || !::mkdtemp(tmpl.data())) {
            std::perror("test main: no private folders");
            std::exit(2);
        }
        root_ = tmpl;
        for (const char* part : {"XDG_DATA_HOME=data", "XDG_CACHE_HOME=cache", "XDG_CONFIG_HOME=config"}) {
            const std::string s(part);
            const std::string name = s.substr(0, s.find('=')), folder = root_ + "/" + s.substr(s.find('=') + 1);
            std::filesystem::create_directories(folder, ec);
            ::setenv(name.c_str(), folder.c_str(), 1);
        }
        ::setenv(k_marker, root_.c_str(), 1);
    }
    ~private_folders() {
        // A forked child that exits normally must not take its parent's folders.
        if (root_.empty() || ::getpid() != owner_) return;
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    pid_t owner_;
    std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
    static private_folders folders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
