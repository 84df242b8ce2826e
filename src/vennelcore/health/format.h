#pragma once
// printf-style formatting into a std::string, for the fixed texts of messages.h.

#include <string>
#include <vector>

namespace vennelcore::health {

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A list as log lines show it: "[1, 2]" or "['a', 'b']".
std::string list_text(const std::vector<long>& items);
std::string list_text(const std::vector<std::string>& items);

}  // namespace vennelcore::health
