#pragma once
// Memory readings of the calling process, the usage line that traces memory
// while the engine runs (only with TRACKMEMORY set), and the one-line memory
// report `getmem`.
//
// The readings come from /proc/self/status read afresh at each call, so a
// worker reads its own figures (not those of the process that started it).

#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::system {

// The value of entry `vm_key` (with its colon, e.g. "VmRSS:") in a status
// text, in bytes: the first occurrence of the key anywhere in the text, then
// a number and a unit (kB, KB: 1024; mB, MB: 1048576). 0.0 when fewer than
// two pieces follow the key. ValueError "substring not found" for a missing
// key, "could not convert string to float: '...'" for a value that is not a
// number; KeyError for another unit.
double vm_bytes_from_status(std::string_view status_text, std::string_view vm_key);

// The same from /proc/self/status; 0.0 when the file cannot be read.
double VmB(std::string_view vm_key);

// Virtual, resident and stack size in bytes, less `since`.
double memory(double since = 0.0);
double resident(double since = 0.0);
double stacksize(double since = 0.0);

// "%s memoryusage=%g GB  residentusage=%g GB" (decimal gigabytes, no line
// end) for a label and two sizes in bytes.
std::string usage_line(const Value& label, double virtual_bytes, double resident_bytes);

// The resource usage of the calling process, each field by name.
std::string rusage_text();

// With TRACKMEMORY set (any value, the empty text included; looked up at
// every call): the usage line to standard error in one write, then the
// resource usage and a line end to standard output. Without it: nothing.
void printusage(const Value& label);

// "(None, '<where> <pid> <name> <memory info>')" and a line end to standard
// output, flushed.
void getmem(const Value& where);

}  // namespace vennelcore::system
