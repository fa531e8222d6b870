// main() of every test program: before any case runs, the process gets
// private XDG data, cache and config folders (a fresh temporary folder,
// removed at the end), so neither the cases nor the programs they start
// (which inherit the environment) read or write the user's own folders, and
// no run finds a file an earlier run left. A case that needs other folders
// sets them for its own run.
//
// VANTREL_TEST_SHARD=I/N runs the I-th of N shards of the program's cases
// (every shard deals the same way, so N processes run every case once).
// The cases are dealt by their cost, longest first, each to the shard with
// the least so far: the seconds VANTREL_CASE_COSTS (a file of "Suite.Case
// SECONDS" lines, '#' comments) gives a case, half a second for one it does
// not name. A --gtest_filter given as well wins: the shard runs the filter's
// cases.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The cases of shard I of N ("I/N", 1-based) as a GoogleTest filter; false
// when SHARD is not of that form.
bool shard_filter(const char* shard, const char* costs_path, std::string* filter) {
    int index = 0, count = 0;
    char end = 0;
    if (std::sscanf(shard, "%d/%d%c", &index, &count, &end) != 2 || count < 1 || index < 1 || index > count)
        return false;
    std::map<std::string, double> costs;
    if (costs_path && *costs_path) {
        std::ifstream in(costs_path);
        if (!in) std::fprintf(stderr, "test main: cannot read the case costs %s\n", costs_path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            double seconds = 0;
            if (fields >> name && name[0] != '#' && fields >> seconds) costs[name] = seconds;
        }
    }
    struct entry {
        std::string name;
        double cost;
        size_t order;
    };
    std::vector<entry> cases;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            const auto known = costs.find(name);
            cases.push_back({std::move(name), known != costs.end() ? known->second : 0.5, cases.size()});
        }
    }
    double total = 0;
    for (const entry& c : cases) total += c.cost;
    std::stable_sort(cases.begin(), cases.end(), [](const entry& a, const entry& b) { return a.cost > b.cost; });
    std::vector<double> load(count, 0.0);
    std::vector<size_t> mine;
    for (const entry& c : cases) {
        const size_t least = std::min_element(load.begin(), load.end()) - load.begin();
        load[least] += c.cost;
        if (int(least) == index - 1) mine.push_back(c.order);
    }
    // In the program's own order.
    std::sort(mine.begin(), mine.end());
    std::vector<std::string> by_order(cases.size());
    for (const entry& c : cases) by_order[c.order] = c.name;
    filter->clear();
    for (size_t at : mine) filter->append(filter->empty() ? "" : ":").append(by_order[at]);
    if (filter->empty()) *filter = "-*";
    std::printf("shard %d of %d: %zu of %zu cases, about %.0f s of the %.0f s the costs give\n", index, count,
                mine.size(), cases.size(), load[index - 1], total);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static private_folders folders;
    ::testing::InitGoogleTest(&argc, argv);
    if (const char* shard = std::getenv("VANTREL_TEST_SHARD"); shard && *shard) {
        std::string filter;
        if (!shard_filter(shard, std::getenv("VANTREL_CASE_COSTS"), &filter)) {
            std::fprintf(stderr, "test main: VANTREL_TEST_SHARD is not I/N: %s\n", shard);
            return 2;
        }
        if (::testing::GTEST_FLAG(filter) == "*") ::testing::GTEST_FLAG(filter) = filter;
        // A test program a case starts runs whole, as asked.
        ::unsetenv("VANTREL_TEST_SHARD");
    }
    return RUN_ALL_TESTS();
}
