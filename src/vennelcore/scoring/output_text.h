#pragma once
// Output of the programs a scoring package runs, as text for the logs.
#include <string>
#include <vector>

namespace vennelcore::scoring {

// The bytes as UTF-8 text: invalid sequences become U+FFFD.
std::string decode_replacing(const std::string& s);
// Lines at every line boundary Python's str.splitlines knows; no empty last
// line after a final boundary.
std::vector<std::string> split_lines(const std::string& s);

}  // namespace vennelcore::scoring
