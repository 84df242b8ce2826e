/*
 * Turns a key of three underscore-separated parts into the absolute path of a file in a given
 * directory.
 */
#include "vennelcore/experiment/outputs/frame_paths.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

std::string get_df_path(const std::string& directory, std::string_view var) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= var.size(); ++i) {
    // The end of the key acts as a last separator, and empty parts are kept: "a__b" gives "a", ""
    // and "b", which passes the count check below.
    if (i == var.size() || var[i] == '_') {
      parts.push_back(var.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) throw AssertionError(fmt::format(fmt::runtime(kInvalidFileKey), var));
  const std::string file = fmt::format("{}_{}.{}", parts[0], parts[1], parts[2]);
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(directory) / file);
  p = p.lexically_normal();
  return p.string();
}

}  // namespace vennelcore::experiment
