#pragma once
// Human-readable byte counts, as the log lines' "D:" and "M:" columns and the
// resource reports print them.

#include <string>

namespace vennelcore::system {

// The largest unit of KB, MB, ... YB (powers of 1024) that `n` reaches, as
// "%.1f%s" ("3.5GB"); below 1024 the plain count and "B", rounded to an
// integer when `do_round_bytes` ("0B", "512B").
std::string bytes2human(double n, bool do_round_bytes = true);

}  // namespace vennelcore::system
