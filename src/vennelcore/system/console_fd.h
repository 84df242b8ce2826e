#pragma once
// Which descriptor the console is. Console lines (printflush, ConsoleOptions
// without a descriptor) and the plain console prints go to standard output,
// or to standard error under STDOUT2STDERR or in a library's host process.

namespace vennelcore::system {

// 1, or 2 under STDOUT2STDERR or once keep_standard_output_for_the_host()
// has been called.
int console_fd();

// The descriptor of the bare debug prints (a table cut into its lines, no
// time or tag): standard output whatever STDOUT2STDERR says, or standard
// error while standard output belongs to a host program or holds a
// program's answer.
int bare_output_fd();

// For a program whose standard output carries its answer (a JSON text):
// while `reserved`, the bare debug prints go to standard error as well.
// Console lines follow STDOUT2STDERR, which such a program sets too.
void set_standard_output_reserved(bool reserved);

// For a process whose standard output belongs to the host program that
// loaded the engine as a library (the scoring package's Python module):
// console lines, the plain console prints and the C++ standard output
// stream go to standard error from now on, so that the host's output holds
// only what the host writes.
void keep_standard_output_for_the_host();

}  // namespace vennelcore::system
