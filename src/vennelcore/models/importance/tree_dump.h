#pragma once
// Parser of the text dump of a boosted-tree model written with node statistics:
// either a file in which every tree stands under a "booster" header line (or
// trees separated by blank lines), or one text per tree.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/models/importance/interactions.h"
#include "vennelcore/models/importance/tree_records.h"

namespace vennelcore::models {

class XgbModelParser {
 public:
  // `out` takes the progress lines (standard output by default).
  explicit XgbModelParser(int verbosity = 0, std::ostream* out = nullptr);

  // One dump line without surrounding white space. A line is a leaf when it
  // begins with "<number>:leaf=", otherwise a split. Returns nothing when the
  // line does not match; a value that does not convert raises ValueError.
  // `lineNumber` names the line in errors.
  std::optional<XgbTreeNode> parse_xgb_tree_node(std::string_view line, std::int64_t lineNumber = 0) const;

  // Assembles the tree below `root` from `nodes` by child numbers. Raises
  // KeyError for a child without a line and ValueError for a cycle.
  static XgbTree construct_xgb_tree(const std::map<std::int64_t, XgbTreeNode>& nodes, std::int64_t root = 0);

  // A dump file. `maxTrees` limits the trees taken (negative or 0: all).
  // A tree that is a single leaf is not taken. A line that parses as neither
  // a split nor a leaf raises ValueError naming its line number.
  XgbModel get_xgb_model_from_file(const std::filesystem::path& fileName, std::int64_t maxTrees) const;
  // One text per tree, lines separated by line feeds; reading stops once
  // `maxTrees` trees were taken (0 or negative: all).
  XgbModel get_xgb_model_from_memory(const std::vector<std::string>& dump, std::int64_t maxTrees) const;

 private:
  int verbosity_;
  std::ostream* out_;
};

}  // namespace vennelcore::models
