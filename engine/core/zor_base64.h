// Base64 (RFC 4648 alphabet with '=' padding) and the in-place byte scramble.
#pragma once
#include <cstdint>

class zor_buffer;
class zorcstring;

// Four characters for every three bytes, the last group padded with '='.
// Null bytes or n <= 0 give an empty string.
zorcstring zor_base64_encode(const void* bytes, int32_t n);

// Decodes groups of four characters; the null handle for a bad length, a
// leading NUL or any character outside the alphabet. Decoding stops after a
// group that ends in '=', or at a NUL or CR after a group. The result is a
// hold block of the decoded bytes.
zor_buffer zor_base64_decode(const char* text, int32_t n);

// XOR of byte i with the program's scramble table at i mod 256, in place;
// the two directions are the same transformation.
void zor_simple_encode(void* bytes, int32_t n);
void zor_simple_decode(void* bytes, int32_t n);
