#include "vennelcore/system/files.h"

#include <system_error>

namespace vennelcore::system {

bool isfile(const std::optional<std::filesystem::path>& filename) {
  if (!filename) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*filename, ec);
}

}  // namespace vennelcore::system
