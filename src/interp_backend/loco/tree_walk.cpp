/*
 * Flattens each tree of the library's JSON dump into an array of nodes linked by position, then
 * walks a row down it from position 0. tree_set_of lays out a booster's trees through walk_tree
 * and reads the base score; predict_without adds up the walks. The walk reads no JSON, so trees
 * must be laid out first.
 */
#include "interp_backend/loco/tree_walk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "vennelcore/core/errors.h"

namespace interp_backend {

namespace {

// Lays out `node` and its subtree at the end of `out`; returns its position.
std::int32_t lay_out(const nlohmann::json& node, WalkTree& out) {
  // The position is kept rather than a reference, since laying out a child grows out.nodes and may
  // move its storage. The reference n is taken once the children are done for the same reason.
  const auto at = static_cast<std::int32_t>(out.nodes.size());
  out.nodes.emplace_back();
  if (node.contains("cover")) out.nodes[static_cast<std::size_t>(at)].cover = node["cover"].get<double>();
  if (node.contains("leaf")) {
    out.nodes[static_cast<std::size_t>(at)].leaf = node["leaf"].get<double>();
    return at;
  }
  const std::string split = node["split"].get<std::string>();
  // The name is one letter and a position: "f12" gives feature 12.
  const auto feature = static_cast<std::int32_t>(std::stol(split.substr(1)));
  std::map<std::int64_t, std::int32_t> kids;
  for (const auto& k : node["children"]) kids[k["nodeid"].get<std::int64_t>()] = lay_out(k, out);
  const auto child = [&](const char* which) {
    const std::int64_t id = node[which].get<std::int64_t>();
    const auto found = kids.find(id);
    if (found == kids.end()) throw vennelcore::ValueError("tree dump without node " + std::to_string(id));
    return found->second;
  };
  WalkNode& n = out.nodes[static_cast<std::size_t>(at)];
  n.feature = feature;
  n.cut = node["split_condition"].get<double>();
  n.yes = child("yes");
  n.no = child("no");
  n.missing = child("missing");
  out.split_features.push_back(feature);
  return at;
}

double walk_from(const WalkTree& t, std::int32_t at, const double* row, long skip) {
  for (;;) {
    const WalkNode& n = t.nodes[static_cast<std::size_t>(at)];
    if (n.feature < 0) return n.leaf;
    // Covers 30 and 10 with child values 2 and 6 give (30 * 2 + 10 * 6) / 40 = 3. Both sides are
    // walked on with the same skip, so a deeper split on the feature is averaged too.
    if (n.feature == skip) {
      const double cy = t.nodes[static_cast<std::size_t>(n.yes)].cover;
      const double cn = t.nodes[static_cast<std::size_t>(n.no)].cover;
      return (cy * walk_from(t, n.yes, row, skip) + cn * walk_from(t, n.no, row, skip)) / (cy + cn);
    }
    const double v = row[n.feature];
    // A value equal to the cut goes to no. NaN compares false with the cut, so it is tested first.
    at = std::isnan(v) ? n.missing : v < n.cut ? n.yes : n.no;
  }
}

}  // namespace

WalkTree walk_tree(const nlohmann::json& root) {
  WalkTree t;
  lay_out(root, t);
  std::sort(t.split_features.begin(), t.split_features.end());
  t.split_features.erase(std::unique(t.split_features.begin(), t.split_features.end()), t.split_features.end());
  return t;
}

TreeSet tree_set_of(const vennelcore::models::XgbBooster& booster) {
  TreeSet t;
  for (const auto& text : booster.get_dump(true, "json")) {
    t.trees.push_back(nlohmann::json::parse(text));
    t.walk.push_back(walk_tree(t.trees.back()));
  }
  const auto config = nlohmann::json::parse(booster.save_config());
  t.base_score = std::stod(config["learner"]["learner_model_param"]["base_score"].get<std::string>());
  return t;
}

double walk_without(const WalkTree& t, const double* row, long skip) {
  return walk_from(t, 0, row, skip);
}

double predict_without(const TreeSet& t, const framekit::NdArray& X, std::size_t row, long skip) {
  std::vector<double> values(X.cols());
  for (std::size_t j = 0; j < values.size(); ++j) values[j] = X.get(row, j);
  double sum = t.base_score;
  // Leaves already carry the forest's share (learning rate over the tree count).
  for (const auto& tree : t.walk) sum += walk_without(tree, values.data(), skip);
  return sum;
}

}  // namespace interp_backend
