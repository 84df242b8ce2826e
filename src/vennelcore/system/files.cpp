/*
 * Answers two questions about files without throwing on a refused status: whether a path is a
 * regular file, and whether an error means no space is left.
 */
#include "vennelcore/system/files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace vennelcore::system {

bool isfile(const std::optional<std::filesystem::path>& filename) {
  if (!filename) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*filename, ec);
}

bool is_disk_full(const std::exception& error) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&error))
    return se->code().value() == ENOSPC || se->code().value() == EDQUOT;
  // Errors without a code are matched by text, such as the "[Errno 28]" prefix write_all gives
  // ENOSPC on Linux.
  const std::string text = error.what();
  for (const int code : {ENOSPC, EDQUOT}) {
    if (text.find(std::strerror(code)) != std::string::npos ||
        text.find(fmt::format("[Errno {}]", code)) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace vennelcore::system
