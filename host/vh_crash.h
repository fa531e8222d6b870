// The crash handler: POSIX signals, sigaltstack and process_vm_readv. On a
// fatal signal (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS) it writes a minimal
// minidump (system information, exception, the crashing thread with its
// registers and up to 64 KiB of its stack, the modules of /proc/self/maps with
// their ELF build ids, and the upload parameters) to a new file of the dump
// folder, opened with O_EXCL and mode 0600, then puts the default action back
// and raises the signal again so the process dies as it would have.
//
// The handler uses only async-signal-safe calls and the buffers allocated by
// vh_crash_install; the stack is read through process_vm_readv on the process
// itself, so a wild stack pointer gives EFAULT instead of a second fault.
#pragma once

#include <cstdint>
#include <string>

// Stream type of the upload parameters in our dumps (a user stream):
// uint32 count, then per parameter uint32 length + key bytes, uint32 length +
// value bytes.
constexpr uint32_t vh_crash_parameter_stream = 0x56540001u;
// Dumps are named <unix seconds>-<pid>-<thread id>.dmp.
constexpr const char* vh_crash_dump_suffix = ".dmp";

// Limits of the parameter table; longer keys or values are cut.
constexpr int vh_crash_max_parameters = 32;
constexpr int vh_crash_max_key = 63;
constexpr int vh_crash_max_value = 255;

// Creates the dump folder (mode 0700) when missing, allocates the handler's
// buffers and alternate stack and installs the handlers. Installing again
// only changes the folder. False when the folder cannot be made or is too long.
bool vh_crash_install(const std::string& dump_folder);
bool vh_crash_installed();
// Puts back the handlers found at install and forgets the folder and the
// parameters: as before the first install (the buffers are kept for the next).
void vh_crash_uninstall();
// The folder of the last successful install ("" before).
std::string vh_crash_dump_folder();

// Sets (or with an empty value removes) an upload parameter written into
// every later dump. Call from normal code, never from a signal handler.
void vh_crash_set_parameter(const std::string& key, const std::string& value);
std::string vh_crash_parameter(const std::string& key);

