#include "vennelcore/models/importance/tree_dump.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <span>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/importance/tree_messages.h"

namespace vennelcore::models {
namespace {

// A dump line is read as the patterns
//   split: <digits>:[<feature><<split>]<blank>yes=<yes>,no=<no>,missing=<any>,gain=<gain>,cover=<cover>
//   leaf:  <digits>:leaf=<value>,cover=<cover>
// where each field is any text without a line break (the split value at
// least one character) and each field takes the longest text that lets the
// rest of the line match: a feature name holding "<" ends at the last "<"
// that leaves a well-formed remainder.

// A fixed piece between two fields; a space in it stands for any white
// space character.
struct Literal {
  std::string_view text;
  bool nonempty_before = false;  // the field before it takes at least one character
};

bool line_break(char c) {
  return c == '\n' || c == '\r';
}
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool literal_at(std::string_view s, std::size_t at, const Literal& lit) {
  if (at + lit.text.size() > s.size()) return false;
  for (std::size_t i = 0; i < lit.text.size(); ++i) {
    const char want = lit.text[i], got = s[at + i];
    if (want == ' ' ? !blank(got) : got != want) return false;
  }
  return true;
}

// Fields of `s` between `lits`, in order, each field as long as the rest
// allows; `fields` gets lits.size() + 1 entries. No field holds a line break.
bool split_fields(std::string_view s, std::span<const Literal> lits, std::vector<std::string_view>& fields) {
  if (lits.empty()) {
    if (std::any_of(s.begin(), s.end(), line_break)) return false;
    fields.push_back(s);
    return true;
  }
  const Literal& lit = lits.front();
  // The field ends before the first line break at the latest.
  std::size_t limit = 0;
  while (limit < s.size() && !line_break(s[limit])) ++limit;
  const std::size_t need = lit.text.size();
  if (s.size() < need) return false;
  const std::size_t lowest = lit.nonempty_before ? 1 : 0;
  for (std::size_t at = std::min(limit, s.size() - need) + 1; at-- > lowest;) {
    if (!literal_at(s, at, lit)) continue;
    fields.push_back(s.substr(0, at));
    if (split_fields(s.substr(at + need), lits.subspan(1), fields)) return true;
    fields.pop_back();
  }
  return false;
}

constexpr Literal kSplitLiterals[] = {
    {.text = "<"},      {.text = "] yes=", .nonempty_before = true},
    {.text = ",no="},   {.text = ",missing="},
    {.text = ",gain="}, {.text = ",cover="},
};
constexpr Literal kLeafLiterals[] = {{.text = ",cover="}};

// The digits at the head of `line` followed by `after`; the rest of the line
// past them, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> number_head(std::string_view line,
                                                                         std::string_view after) {
  std::size_t d = 0;
  while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
  if (d == 0 || line.substr(d, after.size()) != after) return std::nullopt;
  return std::make_pair(line.substr(0, d), line.substr(d + after.size()));
}

std::string_view strip(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::int64_t to_integer(const std::string& text, std::int64_t lineNumber) {
  const std::string_view t = strip(text);
  std::size_t start = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool ok = t.size() > start;
  for (std::size_t i = start; ok && i < t.size(); ++i) ok = t[i] >= '0' && t[i] <= '9';
  if (ok) {
    errno = 0;
    const long long v = std::strtoll(std::string(t).c_str(), nullptr, 10);
    if (errno == 0) return v;
  }
  throw ValueError(pyformat(tree_messages::kBadInteger, lineNumber, text));
}

double to_number(const std::string& text, std::int64_t lineNumber) {
  const std::string t(strip(text));
  if (!t.empty()) {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also takes hexadecimal; a dump never prints it.
    const bool hex = t.find_first_of("xX") != std::string::npos;
    if (end == t.c_str() + t.size() && !hex) return v;
  }
  throw ValueError(pyformat(tree_messages::kBadNumber, lineNumber, text));
}

void assemble(XgbTree& tree, const std::map<std::int64_t, XgbTreeNode>& nodes,
              std::set<std::int64_t>& onPath) {
  if (!onPath.insert(tree.node.Number).second)
    throw ValueError(pyformat(tree_messages::kCyclicTree, tree.node.Number));
  auto child = [&](const std::optional<std::int64_t>& number) -> std::unique_ptr<XgbTree> {
    if (!number) return nullptr;
    auto it = nodes.find(*number);
    if (it == nodes.end()) throw KeyError(pyformat(tree_messages::kMissingNode, *number));
    auto sub = std::make_unique<XgbTree>(it->second);
    assemble(*sub, nodes, onPath);
    return sub;
  };
  tree.left = child(tree.node.LeftChild);
  tree.right = child(tree.node.RightChild);
  onPath.erase(tree.node.Number);
}

}  // namespace

XgbModelParser::XgbModelParser(int verbosity, std::ostream* out)
    : verbosity_(verbosity), out_(out ? out : &std::cout) {}

std::optional<XgbTreeNode> XgbModelParser::parse_xgb_tree_node(std::string_view line,
                                                               std::int64_t lineNumber) const {
  XgbTreeNode node;
  std::vector<std::string_view> f;
  if (const auto leaf = number_head(line, ":leaf=")) {
    if (!split_fields(leaf->second, kLeafLiterals, f)) return std::nullopt;
    node.Number = to_integer(std::string(leaf->first), lineNumber);
    node.LeafValue = to_number(std::string(f[0]), lineNumber);
    node.Cover = to_number(std::string(f[1]), lineNumber);
    node.IsLeaf = true;
    return node;
  }
  const auto split = number_head(line, ":[");
  if (!split || !split_fields(split->second, kSplitLiterals, f)) return std::nullopt;
  // f: feature, split value, yes, no, missing, gain, cover.
  node.Number = to_integer(std::string(split->first), lineNumber);
  node.Feature = std::string(f[0]);
  node.SplitValue = to_number(std::string(f[1]), lineNumber);
  node.LeftChild = to_integer(std::string(f[2]), lineNumber);
  node.RightChild = to_integer(std::string(f[3]), lineNumber);
  node.Gain = to_number(std::string(f[5]), lineNumber);
  // A split's gain feeds the importance sums: NaN or an infinity there would
  // poison every importance of the model, so such a dump is refused.
  if (!std::isfinite(node.Gain))
    throw ValueError(pyformat(tree_messages::kBadGain, lineNumber, std::string(f[5])));
  node.Cover = to_number(std::string(f[6]), lineNumber);
  node.IsLeaf = false;
  return node;
}

XgbTree XgbModelParser::construct_xgb_tree(const std::map<std::int64_t, XgbTreeNode>& nodes,
                                           std::int64_t root) {
  auto it = nodes.find(root);
  if (it == nodes.end()) throw KeyError(pyformat(tree_messages::kMissingNode, root));
  XgbTree tree(it->second);
  std::set<std::int64_t> onPath;
  assemble(tree, nodes, onPath);
  return tree;
}

XgbModel XgbModelParser::get_xgb_model_from_file(const std::filesystem::path& fileName,
                                                 std::int64_t maxTrees) const {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw FileNotFoundError(pyformat(tree_messages::kNoSuchFile, fileName.string()));
  XgbModel model(verbosity_, out_);
  std::map<std::int64_t, XgbTreeNode> nodes;
  std::int64_t numTree = 0;
  bool stopped = false;

  auto close_block = [&] {
    ++numTree;
    if (verbosity_ >= 2) *out_ << pyformat(tree_messages::kConstructingTree, numTree) << '\n' << std::flush;
    model.add_tree(construct_xgb_tree(nodes));
    nodes.clear();
  };

  // Lines end at a line feed, a carriage return or the pair.
  std::string raw;
  std::int64_t lineNumber = 0;
  auto next_line = [&]() -> bool {
    raw.clear();
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return false;
    while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
      raw.push_back(static_cast<char>(c));
      c = in.get();
    }
    if (c == '\r' && in.peek() == '\n') in.get();
    ++lineNumber;
    return true;
  };

  // A block is closed only once it holds a node other than the root: a tree
  // that is a single leaf 0 stays open, and the next block's root takes its
  // place.
  auto pending = [&] { return !nodes.empty() && (nodes.size() > 1 || nodes.begin()->first != 0); };

  while (!stopped && next_line()) {
    const std::string_view line = strip(raw);
    if (line.empty() || line.starts_with("booster")) {
      if (!pending()) continue;
      close_block();
      if (maxTrees > 0 && numTree == maxTrees) {
        if (verbosity_ >= 1) *out_ << tree_messages::kMaxTreesReached << '\n' << std::flush;
        stopped = true;
      }
      continue;
    }
    auto node = parse_xgb_tree_node(line, lineNumber);
    if (!node) throw ValueError(pyformat(tree_messages::kUnparsableLine, lineNumber, std::string(line)));
    const std::int64_t number = node->Number;
    nodes.insert_or_assign(number, std::move(*node));
  }
  if (in.bad()) throw OSError(pyformat(tree_messages::kReadFailed, fileName.string()));
  if (pending() && (maxTrees <= 0 || numTree < maxTrees)) close_block();
  return model;
}

XgbModel XgbModelParser::get_xgb_model_from_memory(const std::vector<std::string>& dump,
                                                   std::int64_t maxTrees) const {
  XgbModel model(verbosity_, out_);
  std::int64_t numTree = 0;
  for (const std::string& text : dump) {
    std::map<std::int64_t, XgbTreeNode> nodes;
    std::int64_t lineNumber = 0;
    std::string_view rest = text;
    while (!rest.empty() || lineNumber == 0) {
      const auto cut = rest.find('\n');
      const std::string_view piece = rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
      ++lineNumber;
      const std::string_view line = strip(piece);
      if (line.empty()) continue;
      auto node = parse_xgb_tree_node(line, lineNumber);
      if (!node) throw ValueError(pyformat(tree_messages::kUnparsableLine, lineNumber, std::string(line)));
      const std::int64_t number = node->Number;
      nodes.insert_or_assign(number, std::move(*node));
    }
    if (nodes.empty()) throw KeyError(pyformat(tree_messages::kEmptyTreeText, numTree));
    ++numTree;
    model.add_tree(construct_xgb_tree(nodes));
    if (numTree == maxTrees) break;
  }
  return model;
}

}  // namespace vennelcore::models
