// gzip / DEFLATE inflater (decompression only). Every gzip stream of the
// engine (HTTP bodies, script containers, script calls) goes through here.
#pragma once
#include <cstdint>

class zor_buffer;

// Detailed outcome of an inflate; zor_gzip_decompress folds every failure to 0.
enum zor_gzip_status {
    ZOR_GZIP_OK = 0,
    ZOR_GZIP_BAD_ARGUMENT = -1,   // null pointers or negative lengths
    ZOR_GZIP_BAD_HEADER = -2,     // not 1F 8B 08, reserved flags, bad header CRC
    ZOR_GZIP_TRUNCATED = -3,      // the input ends before the trailer
    ZOR_GZIP_BAD_BLOCK = -4,      // block type 3, stored length vs. complement
    ZOR_GZIP_BAD_TREE = -5,       // over-subscribed or empty code lengths
    ZOR_GZIP_BAD_SYMBOL = -6,     // a code that no symbol owns, length 286/287, distance 30/31
    ZOR_GZIP_BAD_DISTANCE = -7,   // a back-reference before the start of the output
    ZOR_GZIP_OVERFLOW = -8,       // output would pass the destination length
    ZOR_GZIP_BAD_CRC = -9,        // trailer CRC-32 differs from the output's
    ZOR_GZIP_BAD_SIZE = -10,      // trailer size differs from the bytes produced
};

// Inflates one gzip member from src into dst. On success returns ZOR_GZIP_OK
// and stores the number of bytes produced in *produced (when not null). On
// failure the destination may hold partial output; nothing is written past
// dst_len bytes and nothing is read past src_len bytes. Allocates nothing.
int zor_gzip_inflate(const void* src, int32_t src_len, void* dst, int32_t dst_len,
                     int32_t* produced);

// Inflates one gzip member; returns the number of bytes produced (which the
// trailer's size and CRC have confirmed), or 0 for any failure.
int32_t zor_gzip_decompress(const void* src, int32_t src_len, void* dst, int32_t dst_len);

// Inflates the source buffer into a new block of expected_size bytes: 0 and
// out set to a hold block of exactly that size when the stream is sound and
// produces that many bytes; -1 otherwise (out unchanged).
int zor_gzip_decompress_to_buffer(zor_buffer& out, const zor_buffer& src, int32_t expected_size);

// CRC-32 (the gzip polynomial), continued from crc; start with 0.
uint32_t zor_crc32(uint32_t crc, const void* data, int32_t n);
