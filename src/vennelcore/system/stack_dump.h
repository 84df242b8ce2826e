#pragma once
// The stack dump on demand: once armed, SIGUSR1 makes the process write the
// stack of every one of its threads, most recent call first, to the
// descriptor number that standard error had when the dump was armed, and
// the process goes on running. The process-tree dump of process control
// sends SIGUSR1 to each process of a tree and relies on this.
//
// The handler uses only async-signal-safe calls: it lists the threads from
// /proc/self/task with raw system calls, asks each other thread (with a
// thread-directed SIGUSR1) to write its own stack, and waits for each in
// turn with a bounded wait, so a thread that has SIGUSR1 blocked costs a
// short delay, never a hang (and its late answer starts no dump). A SIGUSR1
// that arrives while a dump runs gets its own dump right after.

namespace vennelcore::system {

// Installs the SIGUSR1 handler (replacing any earlier one) and fixes the
// descriptor it writes to (2). Safe to call more than once.
void arm_stack_dump();

// Whether the handler is installed in this process.
bool stack_dump_armed();

}  // namespace vennelcore::system
