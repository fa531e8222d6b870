// The program's threads as the kernel lists them (/proc/self/task): the GL
// driver's rasteriser threads kept apart on the processors.
//
// Mesa's software rasteriser shades with threads of its own ("llvmpipe-0",
// "llvmpipe-1", ...), all busy at once while a frame is drawn. The kernel's
// balancer can leave two of them sharing one processor for several
// milliseconds while another processor idles (it does not move a thread
// that ran a moment before): a frame then takes the time of one thread doing
// the work of two. Placing them apart prevents that; each thread keeps a
// share of the processors the program may run on (every n-th of them, for n
// threads), so none is tied to one busy processor when there are more.
#pragma once

#include <string>
#include <vector>

namespace vh_threads {

// One thread placed: its name and the processors it may now run on.
struct placed {
    std::string name;
    std::vector<int> processors;
};

// Places the threads whose names are `prefix` and a number apart on the
// processors the calling thread may run on: thread k of n on the
// processors at positions k, k + n, k + 2n, ... of that set. Leaves them as
// they are when there are fewer than two, or more than those processors
// (some would share one whatever was done). Answers the threads placed,
// with the processors the kernel then reports for each, in the order of
// their numbers; empty when none was.
std::vector<placed> spread(const std::string& prefix);

// Prints the last spread to the standard error (--report-frames): how many
// threads were placed, then a line for each with its processors.
void report();

// Forgets the last spread (a module shut down is as new).
void reset();

}  // namespace vh_threads
