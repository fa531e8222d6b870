// Child processes of a test, and a small file system that can be filled.
//
// A child is a fresh run of the test program itself that runs one piece of
// work registered by name (VTEST_CHILD_WORK) and exits with its value. It is
// never a fork of the running test: a test process has threads (Mesa's, a
// render thread's, a transport's) and a child forked beside them may inherit
// a lock one of them held and hang on it. A child starts with a single
// thread, and says so before its work runs.
//
// The small disk: the child enters a user and mount namespace of its own (no
// privilege needed), mounts a tmpfs of a few kilobytes on a fresh folder and
// runs its work there, so a test meets a real ENOSPC from the kernel. The
// mount is seen only by that child and goes with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vtest {

// A child's work: its arguments as the test gave them; its value is the
// child's exit value. Its gtest checks do not reach the test: it reports
// through its value and standard error.
using child_work = int (*)(const std::vector<std::string>& args);
bool register_child_work(const char* name, child_work work);

// Defines and registers the work NAME; its body reads `args`.
#define VTEST_CHILD_WORK(NAME)                                                                         \
    int vtest_child_work_##NAME(const std::vector<std::string>& args);                                 \
    [[maybe_unused]] const bool vtest_child_work_##NAME##_registered =                                 \
        ::vtest::register_child_work(#NAME, vtest_child_work_##NAME);                                  \
    int vtest_child_work_##NAME(const std::vector<std::string>& args)

// Starts a child running the registered work with args (none may hold a line
// break); its pid, or -1 (the test fails saying why) when none started.
// "exit" is always registered: it exits with the number args[0].
int spawn_child(const std::string& work, const std::vector<std::string>& args = {});
// Waits for a child; its exit value, or 128 + N after signal N.
int wait_child(int pid);

// Runs the work in a child with a tmpfs of size_kb kilobytes at a fresh
// folder, given as the work's first argument before args; answers the
// child's result: the work's value, 77 when the namespace or the mount could
// not be made (the kernel forbids it), 128 + N when the child died of signal
// N, -1 when no child started.
int in_small_disk(size_t size_kb, const std::string& work, const std::vector<std::string>& args = {});

// Fills the file system holding folder until a write fails with ENOSPC
// (one filler file, "filler" in folder); true when it is full.
bool fill_disk(const std::string& folder);

// True when the calling thread is the process's only one; otherwise false,
// with the other threads' ids and names in *why.
bool single_threaded(std::string* why = nullptr);

}  // namespace vtest
