// The account request cipher on a 64 KiB block against the published XXTEA
// loop written plainly in C, measured in the same run: the routine alone on
// words, and the whole encrypted block (padding and little-endian words)
// against the plain loop on the same words.
#include "benchkit.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "services/acctkit/xxtea.h"

extern "C" void xxtea_reference_encrypt(uint32_t* v, int n, const uint32_t key[4]);

int main() {
    const size_t bytes = 64 * 1024;
    const int n = int(bytes / 4);
    std::mt19937 rng(99);
    std::string text(bytes, '\0');
    for (char& c : text) c = char(0x20 + rng() % 90);
    std::vector<uint32_t> words(n);
    std::memcpy(words.data(), text.data(), bytes);
    uint32_t key[4];
    acct_cipher_key("0123456789abcdef", key);

    // Same input and same answer, checked once.
    std::vector<uint32_t> a = words, b = words;
    acct_btea(a.data(), n, key);
    xxtea_reference_encrypt(b.data(), n, key);
    if (a != b) {
        std::fprintf(stderr, "xxtea: our routine and the reference disagree\n");
        return 1;
    }

    const int reps = 20;
    std::vector<uint32_t> ours = words, peer = words;
    const double t_ours = vbench::best_seconds([&] {
        for (int i = 0; i < reps; ++i) acct_btea(ours.data(), n, key);
        vbench::keep(ours[0]);
    });
    const double t_peer = vbench::best_seconds([&] {
        for (int i = 0; i < reps; ++i) xxtea_reference_encrypt(peer.data(), n, key);
        vbench::keep(peer[0]);
    });
    vbench::report("xxtea 64 KiB (routine)", t_ours, t_peer, "reference C loop", double(bytes) * reps, "B");

    std::string block;
    const double t_encode = vbench::best_seconds([&] {
        for (int i = 0; i < reps; ++i) block = acct_encode(text, key);
        vbench::keep(block[0]);
    });
    vbench::report("xxtea 64 KiB (request block)", t_encode, t_peer, "reference C loop", double(bytes) * reps, "B");
    return 0;
}
