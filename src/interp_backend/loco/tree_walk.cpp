#include "interp_backend/loco/tree_walk.h"

#include <cmath>
#include <cstdint>

#include "vennelcore/core/errors.h"

namespace interp_backend {

namespace {

double walk(const nlohmann::json& node, const framekit::NdArray& X, std::size_t row, long skip) {
  if (node.contains("leaf")) return node["leaf"].get<double>();
  const std::string split = node["split"].get<std::string>();
  const long f = std::stol(split.substr(1));
  const auto& kids = node["children"];
  const auto child = [&](std::int64_t id) -> const nlohmann::json& {
    for (const auto& k : kids) {
      if (k["nodeid"].get<std::int64_t>() == id) return k;
    }
    throw vennelcore::ValueError("tree dump without node " + std::to_string(id));
  };
  const auto& yes = child(node["yes"].get<std::int64_t>());
  const auto& no = child(node["no"].get<std::int64_t>());
  if (f == skip) {
    const double cy = yes["cover"].get<double>(), cn = no["cover"].get<double>();
    return (cy * walk(yes, X, row, skip) + cn * walk(no, X, row, skip)) / (cy + cn);
  }
  const double v = X.get(row, static_cast<std::size_t>(f));
  if (std::isnan(v)) return walk(child(node["missing"].get<std::int64_t>()), X, row, skip);
  return walk(v < node["split_condition"].get<double>() ? yes : no, X, row, skip);
}

}  // namespace

TreeSet tree_set_of(const vennelcore::models::XgbBooster& booster) {
  TreeSet t;
  for (const auto& text : booster.get_dump(true, "json")) t.trees.push_back(nlohmann::json::parse(text));
  const auto config = nlohmann::json::parse(booster.save_config());
  t.base_score = std::stod(config["learner"]["learner_model_param"]["base_score"].get<std::string>());
  return t;
}

double predict_without(const TreeSet& t, const framekit::NdArray& X, std::size_t row, long skip) {
  double sum = t.base_score;
  // Leaves already carry the forest's share (learning rate over the tree count).
  for (const auto& tree : t.trees) sum += walk(tree, X, row, skip);
  return sum;
}

}  // namespace interp_backend
