/*
 * Tests for a regular file, following links; no path or a failed status query gives false.
 */
#include "vennelcore/sysextra/files.h"

#include <system_error>

namespace vennelcore::sysextra {

bool isfile(const std::optional<std::filesystem::path>& filename) {
  if (!filename) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*filename, ec);
}

}  // namespace vennelcore::sysextra
