#pragma once
// Small helpers the pool's files share.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/value.h"

namespace vennelcore::pools::detail {

inline config::LiveConfig& cfg() {
  return config::config();
}

// Seconds on a steady clock.
inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void set_title(std::string_view title);
std::string title();

// "[1.0, 2.5]": a list of samples as the titles and messages show it.
std::string list_text(const std::vector<double>& values);

// "ns::f" from the compiler's signature text "void ns::f(int)".
std::string function_name_of(std::string_view signature);

// Sleeps `seconds` (nothing for 0 or less).
void pause(double seconds);

}  // namespace vennelcore::pools::detail
