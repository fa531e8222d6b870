// A small file system that can be filled: a child process enters a user and
// mount namespace of its own (no privilege needed), mounts a tmpfs of a few
// kilobytes on a fresh folder and runs the given work there, so a test meets
// a real ENOSPC from the kernel. The mount is seen only by that child and
// goes with it.
#pragma once

#include <functional>
#include <string>

namespace vtest {

// Runs work(folder) in a forked child with a tmpfs of size_kb kilobytes at
// folder; answers the child's result: work's return value, 77 when the
// namespace or the mount could not be made (the kernel forbids it), 128 + N
// when the child died of signal N. The work's gtest checks do not reach the
// parent: it reports through its return value and standard error.
int in_small_disk(size_t size_kb, const std::function<int(const std::string& folder)>& work);

// Fills the file system holding folder until a write fails with ENOSPC
// (one filler file, "filler" in folder); true when it is full.
bool fill_disk(const std::string& folder);

// Forks a child that runs work() and leaves with its value; the child's pid.
int fork_child(const std::function<int()>& work);
// Waits for a child; its exit value, or 128 + N after signal N.
int wait_child(int pid);

}  // namespace vtest
