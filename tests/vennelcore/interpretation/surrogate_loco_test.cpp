// The surrogate forest's leave-one-covariate-out columns: the same values as
// a plain walk of every tree over the library's JSON dump, on any number of
// threads.
#include "interp_backend/loco/forest_loco.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace interp_backend {
namespace {

constexpr std::size_t kFeatures = 6;
constexpr std::size_t kRows = 300;  // several blocks of rows, the last one short

// A random tree in the dump's form: splits on features 0 to 4 (feature 5
// stays unused), each node's cover, missing values sent either way.
nlohmann::json random_node(std::mt19937& rng, int depth, std::int64_t& next_id) {
  nlohmann::json node;
  node["nodeid"] = next_id++;
  node["cover"] = 1.0 + static_cast<double>(rng() % 100);
  if (depth == 0 || rng() % 5 == 0) {
    node["leaf"] = static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 997.0;
    return node;
  }
  const auto left = random_node(rng, depth - 1, next_id);
  const auto right = random_node(rng, depth - 1, next_id);
  node["split"] = "f" + std::to_string(rng() % (kFeatures - 1));
  node["split_condition"] = static_cast<double>(rng() % 100) / 10.0;
  node["yes"] = left["nodeid"];
  node["no"] = right["nodeid"];
  node["missing"] = rng() % 2 ? left["nodeid"] : right["nodeid"];
  // The dump does not promise the children's order.
  node["children"] = rng() % 2 ? nlohmann::json::array({left, right}) : nlohmann::json::array({right, left});
  return node;
}

TreeSet random_forest(unsigned seed, int trees) {
  std::mt19937 rng(seed);
  TreeSet t;
  t.base_score = 0.25 * seed;
  for (int i = 0; i < trees; ++i) {
    std::int64_t id = 0;
    t.trees.push_back(random_node(rng, 5, id));
    t.walk.push_back(walk_tree(t.trees.back()));
  }
  return t;
}

framekit::NdArray random_rows(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<double> v(kRows * kFeatures);
  for (double& x : v) x = rng() % 13 == 0 ? std::nan("") : static_cast<double>(rng() % 100) / 10.0;
  return framekit::NdArray::from_vector(v, kRows, kFeatures);
}

// The walk as the dump reads: children found by their node ids, both of
// them counted by cover at a split on the unknown feature.
double dump_walk(const nlohmann::json& node, const framekit::NdArray& X, std::size_t row, long skip) {
  if (node.contains("leaf")) return node["leaf"].get<double>();
  const auto child = [&](const char* which) -> const nlohmann::json& {
    for (const auto& k : node["children"]) {
      if (k["nodeid"] == node[which]) return k;
    }
    throw std::logic_error("no child");
  };
  const long f = std::stol(node["split"].get<std::string>().substr(1));
  if (f == skip) {
    const double cy = child("yes")["cover"].get<double>(), cn = child("no")["cover"].get<double>();
    return (cy * dump_walk(child("yes"), X, row, skip) + cn * dump_walk(child("no"), X, row, skip)) / (cy + cn);
  }
  const double v = X.get(row, static_cast<std::size_t>(f));
  if (std::isnan(v)) return dump_walk(child("missing"), X, row, skip);
  return dump_walk(v < node["split_condition"].get<double>() ? child("yes") : child("no"), X, row, skip);
}

double dump_predict(const TreeSet& t, const framekit::NdArray& X, std::size_t row, long skip) {
  double sum = t.base_score;
  for (const auto& tree : t.trees) sum += dump_walk(tree, X, row, skip);
  return sum;
}

TEST(SurrogateLoco, ColumnsEqualTheDumpsWalkAtOneAndSeveralThreads) {
  const framekit::NdArray X = random_rows(7);
  const std::vector<TreeSet> classes = {random_forest(1, 40), random_forest(2, 25), random_forest(3, 30)};
  const auto single1 = loco_columns(classes[0], X, 1);
  const auto multi1 = class_loco_columns(classes, X, 1);
  ASSERT_EQ(single1.size(), kFeatures);
  ASSERT_EQ(multi1.size(), kFeatures);
  std::vector<std::vector<double>> plain(classes.size(), std::vector<double>(kRows));
  for (std::size_t c = 0; c < classes.size(); ++c) {
    for (std::size_t i = 0; i < kRows; ++i) plain[c][i] = dump_predict(classes[c], X, i, -1);
  }
  for (std::size_t j = 0; j < kFeatures; ++j) {
    for (std::size_t i = 0; i < kRows; ++i) {
      double summed = 0.0, first = 0.0;
      for (std::size_t c = 0; c < classes.size(); ++c) {
        const double d = plain[c][i] - dump_predict(classes[c], X, i, static_cast<long>(j));
        summed += std::abs(d);
        if (c == 0) first = d;
      }
      ASSERT_EQ(single1[j][i], first) << "feature " << j << " row " << i;
      ASSERT_EQ(multi1[j][i], summed) << "feature " << j << " row " << i;
    }
  }
  // A feature no tree splits on changes nothing.
  for (const double d : single1[kFeatures - 1]) ASSERT_EQ(d, 0.0);
  for (const int threads : {2, 4, 7}) {
    EXPECT_EQ(loco_columns(classes[0], X, threads), single1) << threads;
    EXPECT_EQ(class_loco_columns(classes, X, threads), multi1) << threads;
  }
}

TEST(SurrogateLoco, RowsDoneRiseToTheRowCountAndAThrowStopsTheWork) {
  const framekit::NdArray X = random_rows(8);
  const TreeSet forest = random_forest(4, 10);
  std::vector<std::size_t> seen;
  loco_columns(forest, X, 4, [&](std::size_t done) { seen.push_back(done); });
  ASSERT_FALSE(seen.empty());
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LT(seen[k - 1], seen[k]);
  EXPECT_EQ(seen.back(), kRows);

  std::size_t calls = 0;
  EXPECT_THROW(loco_columns(forest, X, 1,
                            [&](std::size_t) {
                              ++calls;
                              throw std::runtime_error("cancelled");
                            }),
               std::runtime_error);
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace interp_backend
