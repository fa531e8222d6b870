// gzip / DEFLATE inflater.
//
// The whole input and the whole destination are in memory, so the decoder
// writes straight into the destination and back-references read from the
// output already produced there (no separate sliding window). Huffman codes
// are decoded through two-level lookup tables kept on the caller's stack.
#include "engine/core/zor_gzip.h"

#include <cstring>
#include <initializer_list>

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"

namespace {

// ---------------------------------------------------------------- CRC-32

struct crc_tables {
    // t[0] is the byte-at-a-time table for the reflected polynomial. t[s] carries a byte's
    // contribution through s further zero bytes, which lets crc_update fold eight input bytes per
    // step.
    uint32_t t[8][256];
};

constexpr crc_tables make_crc_tables() {
    crc_tables c{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = i;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        c.t[0][i] = v;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) c.t[s][i] = (c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xFF];
    return c;
}

// Built at compile time, so the tables need no run-time initialisation.
constexpr crc_tables k_crc = make_crc_tables();

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t load64le(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The register is inverted on entry and on exit, so passing a result back in as crc continues the
// same checksum across calls; a crc of 0 starts a new one.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    while (n >= 8) {
        // The current CRC is folded into the first four bytes, then all eight bytes are looked up
        // together; the earliest byte uses t[7], the table that carries it furthest.
        uint32_t a = load32le(p) ^ crc;
        uint32_t b = load32le(p + 4);
        crc = k_crc.t[7][a & 0xFF] ^ k_crc.t[6][(a >> 8) & 0xFF] ^ k_crc.t[5][(a >> 16) & 0xFF] ^
              k_crc.t[4][a >> 24] ^ k_crc.t[3][b & 0xFF] ^ k_crc.t[2][(b >> 8) & 0xFF] ^
              k_crc.t[1][(b >> 16) & 0xFF] ^ k_crc.t[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ k_crc.t[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

// ---------------------------------------------------------------- tables
//
// A table entry is value << 16 | op << 8 | code length.
//   op 0x00          literal byte (value) / plain symbol (code-length code)
//   op 0x10 | extra  length or distance base (value) with `extra` extra bits
//   op 0x20          end of block
//   op 0x40 | bits   link to a sub-table at offset value indexed by `bits` bits
//   op 0x80          no symbol has this code
// Sub-table entries carry the code's full length.

constexpr uint32_t OP_BASE = 0x10, OP_END = 0x20, OP_LINK = 0x40, OP_INVALID = 0x80;
// Only the invalid op bit is set, with value and length 0; the decoders test the op bits.
constexpr uint32_t INVALID_ENTRY = OP_INVALID << 8;

// Primary table widths per alphabet; codes longer than the width continue in a sub-table.
// Code-length codes have at most 7 bits, so their table never links.
constexpr int LIT_BITS = 10, DIST_BITS = 8, CL_BITS = 7, MAX_BITS = 15;
// Primary table plus one sub-table per long code at most.
constexpr int LIT_TABLE = (1 << LIT_BITS) + 288 * (1 << (MAX_BITS - LIT_BITS));
// Every sub-table is 2^(maxlen-pbits) entries wide, so with 15-bit codes a literal sub-table has
// 32 entries and a distance sub-table 128. Sizing for one per symbol bounds next_sub in
// build_table.
constexpr int DIST_TABLE = (1 << DIST_BITS) + 32 * (1 << (MAX_BITS - DIST_BITS));
constexpr int CL_TABLE = 1 << CL_BITS;

constexpr uint16_t k_len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t k_len_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t k_dist_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                      33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t k_dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t k_cl_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class alphabet { litlen, dist, codelen };

// Packs a decoded symbol into the entry layout above. Literal/length symbols 286 and 287, and
// distance symbols 30 and 31, get codes in the fixed tables but decode as invalid.
inline uint32_t symbol_entry(alphabet a, int sym, int len) {
    uint32_t v = 0, op = 0;
    switch (a) {
    case alphabet::litlen:
        if (sym < 256) {
            v = uint32_t(sym);
        } else if (sym == 256) {
            op = OP_END;
        } else if (sym <= 285) {
            v = k_len_base[sym - 257];
            op = OP_BASE | k_len_extra[sym - 257];
        } else {
            op = OP_INVALID;
        }
        break;
    case alphabet::dist:
        if (sym < 30) {
            v = k_dist_base[sym];
            op = OP_BASE | k_dist_extra[sym];
        } else {
            op = OP_INVALID;
        }
        break;
    case alphabet::codelen:
        v = uint32_t(sym);
        break;
    }
    return v << 16 | op << 8 | uint32_t(len);
}

// Deflate sends Huffman codes most significant bit first, while the bit buffer is read from bit 0,
// so tables are indexed by the reversed code; for example, code 110 of length 3 becomes 011.
inline uint32_t reverse_bits(uint32_t code, int len) {
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds a canonical decoding table from code lengths. Incomplete codes are
// accepted (their unused codes decode as invalid); over-subscribed ones are not.
bool build_table(uint32_t* table, int tsize, int pbits, const uint8_t* lens, int n, alphabet a) {
    int count[MAX_BITS + 1] = {};
    for (int i = 0; i < n; ++i) count[lens[i]]++;
    // Length 0 marks an unused symbol, so its count is discarded.
    count[0] = 0;
    // left counts the codes still free at each length. It starts from one root, doubles per level
    // and drops by the codes used; going negative means over-subscribed. Example: three symbols of
    // length 1 give 2 - 3 = -1, so the table is refused.
    int left = 1, maxlen = 0;
    for (int len = 1; len <= MAX_BITS; ++len) {
        left <<= 1;
        left -= count[len];
        if (left < 0) return false;
        if (count[len]) maxlen = len;
    }
    int offs[MAX_BITS + 2] = {};
    // offs[len] is where symbols of that length begin in sorted, which gives the canonical order:
    // by length, then by symbol number.
    for (int len = 1; len <= MAX_BITS; ++len) offs[len + 1] = offs[len] + count[len];
    uint16_t sorted[288];
    for (int i = 0; i < n; ++i)
        if (lens[i]) sorted[offs[lens[i]]++] = uint16_t(i);

    const int psize = 1 << pbits;
    for (int i = 0; i < psize; ++i) table[i] = INVALID_ENTRY;
    // All long codes share one sub-table width, taken from the longest length present; an alphabet
    // with only short codes gets no sub-tables.
    const int subbits = maxlen > pbits ? maxlen - pbits : 0;
    int next_sub = psize;

    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= MAX_BITS; ++len) {
        for (int c = 0; c < count[len]; ++c, ++code) {
            const int sym = sorted[k++];
            const uint32_t entry = symbol_entry(a, sym, len);
            const uint32_t rev = reverse_bits(code, len);
            // A short code fills every primary slot whose low len bits match it. With pbits 10, a
            // 7-bit code takes 8 slots, one every 128.
            if (len <= pbits) {
                for (uint32_t i = rev; i < uint32_t(psize); i += 1u << len) table[i] = entry;
                continue;
            }
            const uint32_t prefix = rev & uint32_t(psize - 1);
            // The first long code landing on a prefix allocates a sub-table and links it, with the
            // offset as value and the width in op; later codes sharing those low pbits bits reuse
            // it.
            if (((table[prefix] >> 8) & 0xFF) != (OP_LINK | uint32_t(subbits))) {
                // Refuses rather than writing past the size the caller gave.
                if (next_sub + (1 << subbits) > tsize) return false;
                table[prefix] = uint32_t(next_sub) << 16 | (OP_LINK | uint32_t(subbits)) << 8 | uint32_t(pbits);
                for (int i = 0; i < (1 << subbits); ++i) table[next_sub + i] = INVALID_ENTRY;
                next_sub += 1 << subbits;
            }
            uint32_t* sub = table + (table[prefix] >> 16);
            // The code's remaining len-pbits bits pick the slot, repeated across the unused higher
            // bits. Entries hold the full length, so one drop consumes the primary and sub-table
            // bits together.
            for (uint32_t i = rev >> pbits; i < (1u << subbits); i += 1u << (len - pbits)) sub[i] = entry;
        }
        // First code of the next length is the following code shifted left by one.
        code <<= 1;
    }
    return true;
}

struct fixed_tables {
    uint32_t lit[1 << LIT_BITS];
    uint32_t dist[1 << DIST_BITS];
};

const fixed_tables& get_fixed_tables() {
    // Built once on first use. Every fixed length is at most 9 bits, within the 10-bit and 8-bit
    // primary widths, so these tables need no sub-tables and fit their arrays.
    static const fixed_tables t = [] {
        fixed_tables f;
        uint8_t lens[288];
        for (int i = 0; i < 144; ++i) lens[i] = 8;
        for (int i = 144; i < 256; ++i) lens[i] = 9;
        for (int i = 256; i < 280; ++i) lens[i] = 7;
        for (int i = 280; i < 288; ++i) lens[i] = 8;
        // Lengths 8, 9, 7 and 8 over symbols 0-143, 144-255, 256-279 and 280-287 form deflate's
        // fixed code for block type 1.
        build_table(f.lit, 1 << LIT_BITS, LIT_BITS, lens, 288, alphabet::litlen);
        uint8_t dl[32];
        for (int i = 0; i < 32; ++i) dl[i] = 5;
        build_table(f.dist, 1 << DIST_BITS, DIST_BITS, dl, 32, alphabet::dist);
        return f;
    }();
    return t;
}

// ---------------------------------------------------------------- decoder

struct inflater {
    const uint8_t* in;
    const uint8_t* in_end;
    uint8_t* out_start;
    uint8_t* out;
    uint8_t* out_end;
    uint64_t bb = 0;  // bit buffer, next bit in bit 0
    unsigned bc = 0;  // valid bits in bb

    // Dynamic tables live inside the inflater: (10240 + 4352) entries of four bytes, about 58 KB.
    // They are rebuilt for each dynamic block.
    uint32_t lit[LIT_TABLE];
    uint32_t dist[DIST_TABLE];

    // Tops the bit buffer up byte by byte; never reads past in_end.
    inline void refill_slow() {
        // Stopping once more than 56 bits are held keeps the next 8-bit shift within the 64-bit
        // buffer.
        while (bc <= 56 && in < in_end) {
            bb |= uint64_t(*in++) << bc;
            bc += 8;
        }
    }
    // Tops the bit buffer up to at least 56 bits; needs 8 readable bytes.
    inline void refill_fast() {
        // Bits shifted past bit 63 are lost, so only bytes that fully fit are consumed. With bc
        // 10, (63 - 10) >> 3 = 6 bytes are consumed and bc becomes 10 | 56 = 58. The bits above bc
        // already hold part of the next byte, and the next refill ORs the same values in again.
        bb |= load64le(in) << bc;
        in += (63 - bc) >> 3;
        bc |= 56;
    }
    inline void drop(unsigned n) {
        bb >>= n;
        bc -= n;
    }
    // Reads n (<= 32) bits, refusing to run past the input.
    inline bool bits(unsigned n, uint32_t& v) {
        if (bc < n) {
            refill_slow();
            if (bc < n) return false;
        }
        // A zero-bit read gives 0 and consumes nothing.
        v = uint32_t(bb & ((uint64_t(1) << n) - 1));
        drop(n);
        return true;
    }
    // Gives back the whole bytes still held in the bit buffer after dropping
    // the bits up to the next byte boundary.
    inline void align_to_byte() {
        // Example: with bc 21, the 5 bits of the partial byte are dropped, and the remaining 16
        // bits, two whole bytes, are given back by moving in back 2.
        drop(bc & 7);
        in -= bc >> 3;
        bb = 0;
        bc = 0;
    }

    // Looks a symbol up in the slow path; 0 when the input runs out.
    inline int decode_slow(const uint32_t* table, int pbits, uint32_t& e) {
        refill_slow();
        // Bits missing past the end of input read as zero here; the checks below tell this apart
        // from a real symbol.
        e = table[bb & ((1u << pbits) - 1)];
        if (((e >> 8) & OP_LINK) && !((e >> 8) & OP_INVALID)) {
            const unsigned sub = (e >> 8) & 0xF;
            e = table[(e >> 16) + ((bb >> pbits) & ((1u << sub) - 1))];
        }
        // An invalid slot, with the input spent and fewer than 15 bits held, may just be missing
        // bits, so it is reported as truncation; otherwise the code itself is bad.
        if ((e >> 8) & OP_INVALID) return (in == in_end && bc < MAX_BITS) ? ZOR_GZIP_TRUNCATED : ZOR_GZIP_BAD_SYMBOL;
        // A symbol matched partly on those zero bits is truncation too.
        if ((e & 0xFF) > bc) return ZOR_GZIP_TRUNCATED;
        drop(e & 0xFF);
        return ZOR_GZIP_OK;
    }

    int read_dynamic_tables();
    int decode_block(const uint32_t* lt, const uint32_t* dt);
    int stored_block();
};

int inflater::read_dynamic_tables() {
    uint32_t hlit, hdist, hclen;
    // The counts are stored minus their minimum: 257 literal/length codes, 1 distance code and 4
    // code-length codes.
    if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return ZOR_GZIP_TRUNCATED;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    // The 5-bit fields reach 288 and 32, but only 286 and 30 symbols are usable.
    if (hlit > 286 || hdist > 30) return ZOR_GZIP_BAD_TREE;

    uint8_t cl_lens[19] = {};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v;
        if (!bits(3, v)) return ZOR_GZIP_TRUNCATED;
        // Lengths arrive in the fixed k_cl_order; any not sent stay 0.
        cl_lens[k_cl_order[i]] = uint8_t(v);
    }
    uint32_t cl_table[CL_TABLE];
    // With at most 7-bit codes this is a single 128-entry level.
    if (!build_table(cl_table, CL_TABLE, CL_BITS, cl_lens, 19, alphabet::codelen)) return ZOR_GZIP_BAD_TREE;

    uint8_t lens[286 + 30];
    const uint32_t total = hlit + hdist;
    uint32_t i = 0;
    // Literal/length and distance lengths form one sequence, so a repeat may run from one into the
    // other.
    while (i < total) {
        uint32_t e;
        const int rc = decode_slow(cl_table, CL_BITS, e);
        if (rc != ZOR_GZIP_OK) return rc;
        const uint32_t sym = e >> 16;
        if (sym < 16) {
            lens[i++] = uint8_t(sym);
            continue;
        }
        uint32_t rep;
        uint8_t fill = 0;
        if (sym == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times and needs a previous length; 17
            // writes 3 to 10 zeros and 18 writes 11 to 138 zeros.
            if (i == 0) return ZOR_GZIP_BAD_TREE;
            if (!bits(2, rep)) return ZOR_GZIP_TRUNCATED;
            rep += 3;
            fill = lens[i - 1];
        } else if (sym == 17) {
            if (!bits(3, rep)) return ZOR_GZIP_TRUNCATED;
            rep += 3;
        } else {
            if (!bits(7, rep)) return ZOR_GZIP_TRUNCATED;
            rep += 11;
        }
        // A repeat past hlit + hdist is refused before writing, which keeps lens within its 316
        // bytes.
        if (i + rep > total) return ZOR_GZIP_BAD_TREE;
        while (rep--) lens[i++] = fill;
    }
    // A block that cannot end is refused up front.
    if (lens[256] == 0) return ZOR_GZIP_BAD_TREE;
    // Each table is built from its own slice of lens.
    if (!build_table(lit, LIT_TABLE, LIT_BITS, lens, int(hlit), alphabet::litlen)) return ZOR_GZIP_BAD_TREE;
    if (!build_table(dist, DIST_TABLE, DIST_BITS, lens + hlit, int(hdist), alphabet::dist)) return ZOR_GZIP_BAD_TREE;
    return ZOR_GZIP_OK;
}

int inflater::stored_block() {
    align_to_byte();
    if (in_end - in < 4) return ZOR_GZIP_TRUNCATED;
    // Stored header, read after discarding bits up to the byte boundary: LEN, then its ones'
    // complement NLEN, both 16-bit little-endian.
    const uint32_t len = uint32_t(in[0]) | uint32_t(in[1]) << 8;
    const uint32_t nlen = uint32_t(in[2]) | uint32_t(in[3]) << 8;
    if (len != (~nlen & 0xFFFF)) return ZOR_GZIP_BAD_BLOCK;
    in += 4;
    if (uint32_t(in_end - in) < len) return ZOR_GZIP_TRUNCATED;
    // A shortage of input is truncation; a lack of room in the destination is overflow.
    if (uint32_t(out_end - out) < len) return ZOR_GZIP_OVERFLOW;
    if (len) std::memcpy(out, in, len);
    in += len;
    out += len;
    return ZOR_GZIP_OK;
}

// Copies a match of len bytes from dist bytes back. The fast form may write
// up to 7 bytes past the match; the caller guarantees the room.
inline void copy_match_fast(uint8_t* out, uint32_t dist, uint32_t len) {
    // The caller has already checked dist against the bytes produced, so src stays inside the
    // destination.
    const uint8_t* src = out - dist;
    uint8_t* end = out + len;
    // With dist at least 8, each 8-byte copy reads only bytes already written, so overlapping
    // matches still repeat correctly; the last copy may run up to 7 bytes past end.
    if (dist >= 8) {
        do {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        } while (out < end);
    } else if (dist == 1) {
        // A distance of 1 repeats the previous byte len times.
        std::memset(out, *src, len);
    } else {
        while (out < end) *out++ = *src++;
    }
}

int inflater::decode_block(const uint32_t* lt, const uint32_t* dt) {
    constexpr uint32_t LMASK = (1u << LIT_BITS) - 1, DMASK = (1u << DIST_BITS) - 1;
    for (;;) {
        // Fast loop: 8 input bytes readable and room for the longest match
        // plus the over-write of the word copy.
        while (in_end - in >= 8 && out_end - out >= 258 + 8) {
            // A refill leaves at least 56 bits, more than the 48 the longest match needs (15 + 5
            // length bits, 15 + 13 distance bits), so this loop checks no bit counts.
            refill_fast();
            uint32_t e = lt[bb & LMASK];
            if ((e >> 8) & OP_LINK) {
                if ((e >> 8) & OP_INVALID) return ZOR_GZIP_BAD_SYMBOL;
                e = lt[(e >> 16) + ((bb >> LIT_BITS) & ((1u << ((e >> 8) & 0xF)) - 1))];
            }
            drop(e & 0xFF);
            uint32_t op = (e >> 8) & 0xFF;
            if (op == 0) {
                *out++ = uint8_t(e >> 16);
                // A second literal often fits in the bits still held.
                e = lt[bb & LMASK];
                // Taken only when the whole second code is already buffered; otherwise the loop
                // refills first.
                if (((e >> 8) & 0xFF) == 0 && (e & 0xFF) <= bc) {
                    drop(e & 0xFF);
                    *out++ = uint8_t(e >> 16);
                }
                continue;
            }
            // The end-of-block code leaves the remaining bits buffered for the next block header.
            if (op & OP_END) return ZOR_GZIP_OK;
            if (op & OP_INVALID) return ZOR_GZIP_BAD_SYMBOL;
            unsigned extra = op & 0xF;
            // Length base plus extra bits gives 3 to 258. Example: symbol 265 has base 11 and one
            // extra bit, giving 11 or 12.
            const uint32_t len = (e >> 16) + uint32_t(bb & ((1u << extra) - 1));
            drop(extra);
            e = dt[bb & DMASK];
            if ((e >> 8) & OP_LINK) {
                if ((e >> 8) & OP_INVALID) return ZOR_GZIP_BAD_SYMBOL;
                e = dt[(e >> 16) + ((bb >> DIST_BITS) & ((1u << ((e >> 8) & 0xF)) - 1))];
            }
            op = (e >> 8) & 0xFF;
            if (op & OP_INVALID) return ZOR_GZIP_BAD_SYMBOL;
            drop(e & 0xFF);
            extra = op & 0xF;
            const uint32_t d = (e >> 16) + uint32_t(bb & ((1u << extra) - 1));
            drop(extra);
            // A distance reaching before the start of the destination is refused, since no earlier
            // history exists.
            if (d > uint32_t(out - out_start)) return ZOR_GZIP_BAD_DISTANCE;
            copy_match_fast(out, d, len);
            out += len;
        }

        // Careful path near either end: every read and write is checked.
        uint32_t e;
        // Reached when fewer than 8 input bytes or 266 output bytes remain. One symbol is decoded
        // per pass, then the fast loop's conditions are tested again.
        int rc = decode_slow(lt, LIT_BITS, e);
        if (rc != ZOR_GZIP_OK) return rc;
        uint32_t op = (e >> 8) & 0xFF;
        if (op == 0) {
            if (out == out_end) return ZOR_GZIP_OVERFLOW;
            *out++ = uint8_t(e >> 16);
            continue;
        }
        if (op & OP_END) return ZOR_GZIP_OK;
        uint32_t v;
        if (!bits(op & 0xF, v)) return ZOR_GZIP_TRUNCATED;
        const uint32_t len = (e >> 16) + v;
        rc = decode_slow(dt, DIST_BITS, e);
        if (rc != ZOR_GZIP_OK) return rc;
        if (!bits((e >> 8) & 0xF, v)) return ZOR_GZIP_TRUNCATED;
        const uint32_t d = (e >> 16) + v;
        if (d > uint32_t(out - out_start)) return ZOR_GZIP_BAD_DISTANCE;
        // The whole match must fit, or none of it is written.
        if (len > uint32_t(out_end - out)) return ZOR_GZIP_OVERFLOW;
        const uint8_t* src = out - d;
        // Copied byte by byte, so a match overlapping its source repeats the last d bytes.
        // Example: after "ab", d 2 and len 5 write "ababa".
        for (uint32_t i = 0; i < len; ++i) out[i] = src[i];
        out += len;
    }
}

// Skips the gzip header; returns its length or a negative status.
int parse_header(const uint8_t* s, int32_t n) {
    // Magic bytes 1F 8B and compression method 8 (deflate) are required.
    if (n < 3 || s[0] != 0x1F || s[1] != 0x8B || s[2] != 0x08) return ZOR_GZIP_BAD_HEADER;
    if (n < 10) return ZOR_GZIP_TRUNCATED;
    const uint8_t flags = s[3];
    // The three high flag bits are reserved and refuse the header.
    if (flags & 0xE0) return ZOR_GZIP_BAD_HEADER;
    int32_t pos = 10;
    if (flags & 0x04) {  // extra field
        if (n - pos < 2) return ZOR_GZIP_TRUNCATED;
        // Extra field: a 16-bit little-endian length, then that many bytes, skipped unread.
        const int32_t xlen = s[pos] | s[pos + 1] << 8;
        pos += 2;
        if (n - pos < xlen) return ZOR_GZIP_TRUNCATED;
        pos += xlen;
    }
    for (uint8_t f : {uint8_t(0x08), uint8_t(0x10)}) {  // file name, comment
        if (!(flags & f)) continue;
        // Name and comment end with NUL, and a missing terminator is truncation; with pos equal to
        // n the search covers nothing and fails the same way.
        const void* z = std::memchr(s + pos, 0, size_t(n - pos));
        if (!z) return ZOR_GZIP_TRUNCATED;
        pos = int32_t(static_cast<const uint8_t*>(z) - s) + 1;
    }
    if (flags & 0x02) {  // header CRC: low 16 bits of the CRC-32 of what precedes it
        if (n - pos < 2) return ZOR_GZIP_TRUNCATED;
        const uint32_t want = s[pos] | s[pos + 1] << 8;
        // The header CRC covers every byte before it, so it is checked only after the optional
        // fields are skipped.
        if ((crc_update(0, s, size_t(pos)) & 0xFFFF) != want) return ZOR_GZIP_BAD_HEADER;
        pos += 2;
    }
    // This length is also the offset of the first deflate byte.
    return pos;
}

}  // namespace

uint32_t zor_crc32(uint32_t crc, const void* data, int32_t n) {
    // Null data or a non-positive count leave the checksum unchanged.
    if (!data || n <= 0) return crc;
    return crc_update(crc, static_cast<const uint8_t*>(data), size_t(n));
}

int zor_gzip_inflate(const void* src, int32_t src_len, void* dst, int32_t dst_len, int32_t* produced) {
    if (produced) *produced = 0;
    // A null destination is allowed only with dst_len 0. produced is cleared first, so every
    // failure reports 0 bytes.
    if (!src || src_len < 0 || dst_len < 0 || (!dst && dst_len > 0)) return ZOR_GZIP_BAD_ARGUMENT;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const int header = parse_header(s, src_len);
    if (header < 0) return header;

    inflater z;
    z.in = s + header;
    z.in_end = s + src_len;
    z.out_start = z.out = static_cast<uint8_t*>(dst);
    z.out_end = z.out_start + dst_len;

    // CRC-32 of the output, extended after each block over the bytes that block added.
    uint32_t crc = 0;
    for (;;) {
        uint32_t final_block, type;
        // Block header: the final-block bit, then the 2-bit type; type 3 is refused.
        if (!z.bits(1, final_block) || !z.bits(2, type)) return ZOR_GZIP_TRUNCATED;
        uint8_t* block_start = z.out;
        int rc;
        if (type == 0) {
            rc = z.stored_block();
        } else if (type == 1) {
            const fixed_tables& f = get_fixed_tables();
            rc = z.decode_block(f.lit, f.dist);
        } else if (type == 2) {
            rc = z.read_dynamic_tables();
            if (rc == ZOR_GZIP_OK) rc = z.decode_block(z.lit, z.dist);
        } else {
            rc = ZOR_GZIP_BAD_BLOCK;
        }
        // Any block error ends decoding at once; bytes already written stay in dst, but produced
        // stays 0.
        if (rc != ZOR_GZIP_OK) return rc;
        if (z.out > block_start) crc = crc_update(crc, block_start, size_t(z.out - block_start));
        if (final_block) break;
    }

    z.align_to_byte();
    // The trailer holds the CRC-32 and the output size, both little-endian, right after the last
    // block's byte boundary. Bytes after it are not looked at.
    if (z.in_end - z.in < 8) return ZOR_GZIP_TRUNCATED;
    const uint32_t want_crc = load32le(z.in);
    const uint32_t want_size = load32le(z.in + 4);
    const uint32_t got = uint32_t(z.out - z.out_start);
    if (want_crc != crc) return ZOR_GZIP_BAD_CRC;
    if (want_size != got) return ZOR_GZIP_BAD_SIZE;
    if (produced) *produced = int32_t(got);
    return ZOR_GZIP_OK;
}

int32_t zor_gzip_decompress(const void* src, int32_t src_len, void* dst, int32_t dst_len) {
    int32_t produced = 0;
    // A failure and an empty result both answer 0.
    return zor_gzip_inflate(src, src_len, dst, dst_len, &produced) == ZOR_GZIP_OK ? produced : 0;
}

int zor_gzip_decompress_to_buffer(zor_buffer& out, const zor_buffer& src, int32_t expected_size) {
    if (src.is_empty() || expected_size < 0) return -1;
    // For an expected size of 0 one byte is requested, so a block is still allocated and checked.
    void* block = zor_mem_alloc(expected_size > 0 ? uint32_t(expected_size) : 1u);
    if (!block) return -1;
    int32_t produced = 0;
    const int rc = zor_gzip_inflate(src.get_data(), src.get_size(), block, expected_size, &produced);
    // The output must be exactly expected_size bytes. A shorter stream is refused like a broken
    // one, and out is left as it was.
    if (rc != ZOR_GZIP_OK || produced != expected_size) {
        zor_mem_free(block);
        return -1;
    }
    // On success the block is handed to out with ZOR_BUFFER_HOLD; every failure path frees it here
    // instead.
    out.set(block, expected_size, ZOR_BUFFER_HOLD);
    return 0;
}
