// Replays the fuzz targets of one label without libFuzzer, in the sanitized
// test build: each target (a plain LLVMFuzzerTestOneInput, renamed per
// target when compiled here; see tests/fuzz/replay.cmake) is fed every file
// of its seed folder (tests/fuzz/seeds/<target>, where a crashing input
// found by `make fuzz` is kept once its fault is fixed), then a fixed set of
// variants of each (cut short, bytes flipped, a run of bytes copied) and of
// random inputs from a fixed seed, so a run is the same every time. Each
// target runs in a child process of its own: one target's globals never meet
// another's, and a crash names its target and the input.
//
// usage: fuzz_replay_<label> [--list] [TARGET [FILE|FOLDER...]]
//   no TARGET: every target of the label over its seed folder.
//   TARGET with files: only those inputs, as they are (to look at one crash).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "replay_targets.h"

namespace {

using bytes = std::vector<uint8_t>;

// A small fixed generator (xorshift), so every run feeds the same inputs.
struct rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

bool read_bytes(const std::string& path, bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The regular files of path (itself when it is one), sorted by name.
std::vector<std::string> files_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode)) return {path};
    std::vector<std::string> out;
    if (DIR* d = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string f = path + "/" + e->d_name;
            if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(f);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Variants of one input: cut at a few lengths, a byte flipped, a byte set to
// an edge value, a run copied over another place.
std::vector<bytes> variants(const bytes& in, rng& r, int count) {
    std::vector<bytes> out;
    static const uint8_t edges[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '"', '\\', '[', '{', '\n'};
    for (int i = 0; i < count; ++i) {
        bytes v = in;
        switch (i % 4) {
            case 0:
                v.resize(v.empty() ? 0 : r.below(v.size()));
                break;
            case 1:
                if (!v.empty()) v[r.below(v.size())] ^= uint8_t(1u << r.below(8));
                break;
            case 2:
                if (!v.empty()) v[r.below(v.size())] = edges[r.below(sizeof edges)];
                else v.push_back(edges[r.below(sizeof edges)]);
                break;
            default:
                if (v.size() > 1) {
                    const size_t from = r.below(v.size()), to = r.below(v.size());
                    const size_t n = std::min(v.size() - std::max(from, to), size_t(1) + r.below(64));
                    std::memmove(&v[to], &v[from], n);
                }
                break;
        }
        out.push_back(std::move(v));
    }
    return out;
}

// Runs one target over its inputs in this process; answers how many it fed.
size_t run_target(const vantrel_fuzz_target& t, const std::vector<std::string>& paths, bool as_given) {
    size_t fed = 0;
    rng r{0x9e3779b97f4a7c15ull};
    bytes data;
    // Each input in a heap block of exactly its size, as libFuzzer hands it
    // over (never a null pointer, also for no bytes), so a read past its end
    // is caught.
    auto feed = [&](const bytes& b) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size()]);
        if (!b.empty()) std::memcpy(copy.get(), b.data(), b.size());
        t.one(copy.get(), b.size());
        ++fed;
    };
    feed(bytes());
    for (const std::string& p : paths) {
        for (const std::string& f : files_of(p)) {
            if (!read_bytes(f, data)) {
                std::fprintf(stderr, "replay %s: cannot read %s\n", t.name, f.c_str());
                std::_Exit(2);
            }
            std::fprintf(stderr, "replay %s: %s\n", t.name, f.c_str());
            feed(data);
            if (as_given) continue;
            for (const bytes& v : variants(data, r, 64)) feed(v);
        }
    }
    if (as_given) return fed;
    // Random inputs, short and long, for targets with few or no seeds.
    std::fprintf(stderr, "replay %s: random inputs\n", t.name);
    for (int i = 0; i < 1000; ++i) {
        bytes b(r.below(i < 800 ? 64 : 2048));
        for (uint8_t& c : b) c = uint8_t(r.next());
        feed(b);
    }
    return fed;
}

// Runs target t in a child process; answers true when it ran clean.
bool run_child(const vantrel_fuzz_target& t, const std::vector<std::string>& paths, bool as_given) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        const size_t fed = run_target(t, paths, as_given);
        std::printf("replay %s: %zu inputs ran clean\n", t.name, fed);
        std::fflush(nullptr);
        // exit, not _Exit: the leak check and the targets' own clean-up (their
        // folders under /tmp) run at exit.
        std::exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    std::printf("FAIL replay %s: %s %d (the last input named above)\n", t.name,
                WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string seeds = vantrel_fuzz_seeds();
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        for (size_t i = 0; i < vantrel_fuzz_target_count; ++i) std::printf("%s\n", vantrel_fuzz_targets[i].name);
        return 0;
    }
    if (argc > 1) {
        for (size_t i = 0; i < vantrel_fuzz_target_count; ++i) {
            const vantrel_fuzz_target& t = vantrel_fuzz_targets[i];
            if (std::strcmp(argv[1], t.name) != 0) continue;
            std::vector<std::string> paths(argv + 2, argv + argc);
            const bool as_given = !paths.empty();
            if (!as_given) paths.push_back(seeds + "/" + t.name);
            return run_child(t, paths, as_given) ? 0 : 1;
        }
        std::fprintf(stderr, "no fuzz target %s here (--list names them)\n", argv[1]);
        return 2;
    }
    int failed = 0;
    for (size_t i = 0; i < vantrel_fuzz_target_count; ++i) {
        const vantrel_fuzz_target& t = vantrel_fuzz_targets[i];
        if (!run_child(t, {seeds + "/" + t.name}, false)) ++failed;
    }
    std::printf("%zu target(s), %d failed\n", vantrel_fuzz_target_count, failed);
    return failed ? 1 : 0;
}
