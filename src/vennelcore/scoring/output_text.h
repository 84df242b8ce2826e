#pragma once
// Output of the programs a scoring package runs, as text for the logs.
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::scoring {

VZ_DEFINE_ERROR_KIND(UnicodeDecodeError, ValueError);

// The bytes as UTF-8 text: invalid sequences become U+FFFD.
std::string decode_replacing(const std::string& s);
// The bytes as UTF-8 text, or UnicodeDecodeError naming the first byte that
// does not decode, its position and why.
std::string decode_utf8_strict(const std::string& s);
// The bytes as ASCII text, or UnicodeDecodeError naming the first byte above 127.
std::string decode_ascii_strict(const std::string& s);
// Lines at every line boundary Python's str.splitlines knows; no empty last
// line after a final boundary.
std::vector<std::string> split_lines(const std::string& s);

}  // namespace vennelcore::scoring
