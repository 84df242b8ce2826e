/*
 * Works on file names and paths as plain text, deriving the info and JSON names that go with a
 * pickle file and testing a name against a stem; nothing here touches the disk.
 */
#include "vennelcore/evolution/brain/files.h"

#include <filesystem>
#include <vector>

namespace vennelcore::evolution {

std::string info_path(const std::string& path, std::string_view stem) {
  const std::filesystem::path p(path);
  std::string name = p.filename().string();
  const std::string with_info = "info_" + std::string(stem);
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    if (name.compare(pos, stem.size(), stem) == 0) {
      out += with_info;
      pos += stem.size();
    } else {
      out += name[pos++];
    }
  }
  return (p.parent_path() / out).string();
}

std::string json_path(const std::string& path) {
  std::vector<std::string> pieces(1);
  const std::string_view suffix = kPickleSuffix;
  for (std::size_t pos = 0; pos < path.size();) {
    if (path.compare(pos, suffix.size(), suffix) == 0) {
      pieces.emplace_back();
      pos += suffix.size();
    } else {
      pieces.back() += path[pos++];
    }
  }
  // What follows the last suffix is dropped, so "a.pickle.bak" gives "a.json"; a path without the
  // suffix keeps its single piece and only gains ".json".
  if (pieces.size() > 1) pieces.pop_back();
  std::string out;
  for (const auto& p : pieces) out += p;
  return out + ".json";
}

bool matches_brain_pattern(std::string_view name, std::string_view stem) {
  const std::string_view suffix = kPickleSuffix;
  // The length test comes first, so the suffix subtraction cannot wrap and stem and suffix cannot
  // overlap.
  return name.size() >= stem.size() + suffix.size() && name.substr(0, stem.size()) == stem &&
         name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace vennelcore::evolution
