/*
 * Formats the current local time through strftime.
 */
#include "vennelcore/experiment/outputs/local_time.h"

#include <ctime>

namespace vennelcore::experiment {

std::string local_time_text(const char* strftime_format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The result is 0 when the text and its terminating null do not fit in the buffer, so a too long
  // format gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

std::string local_time_minutes() {
  return local_time_text("%Y-%m-%d %H:%M");
}

}  // namespace vennelcore::experiment
