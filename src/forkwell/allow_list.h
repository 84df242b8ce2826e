#pragma once
// Which command lists the service may run. An entry is a list of patterns,
// one per element of a command list. A pattern that starts with "/" matches
// an absolute, lexically normal path; "*", "?" and "[…]" may stand only in
// its directory names, never in the file name. Any other pattern matches its
// own text only. Nothing is looked up on the search path.
#include <string>
#include <string_view>
#include <vector>

#include "forkwell/log.h"

namespace forkwell {

class AllowList {
 public:
  // Reads a JSON file holding a list of pattern lists; throws
  // std::invalid_argument naming the file and what is wrong.
  static AllowList from_file(const std::string& path);
  // The on-demand scorer commands of interpretations under `data_dir` (an
  // absolute path): the interpretation's own interpreter running one of its
  // two scorer scripts, one or two directories below the data directory.
  static AllowList on_demand_scorers(const std::string& data_dir);
  explicit AllowList(std::vector<Command> patterns);

  bool allows(const Command& command) const;
  const std::vector<Command>& patterns() const { return patterns_; }

 private:
  std::vector<Command> patterns_;
};

// True when `path` is absolute and has no empty, "." or ".." component and
// no trailing "/".
bool is_normal_absolute_path(std::string_view path);

}  // namespace forkwell
