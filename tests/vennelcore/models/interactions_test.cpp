// The interaction walk over parsed trees, the batch merge and the tree model's
// one-time collection.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/models/importance/interactions.h"
#include "vennelcore/models/importance/tree_dump.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/tree_fixtures.h"

namespace vennelcore::models {
namespace {

// What a record must hold; leaf sums in the order value-left, cover-left,
// value-right, cover-right.
struct Row {
  // Also fixes the expected Depth, which is one less than the number of names: {"a", "b"} stands
  // for a record of depth 1.
  InteractionName name;
  double gain;
  double cover;
  // A false here goes with empty leaves, because the four sums are compared in either case: the
  // empty list fills the array with zeros, so a record without statistics must still hold 0 in all
  // its sums.
  bool leafStats;
  std::array<double, 4> leaves;
};

// Compares by position, so the order in which the walk first meets a name is part of what is
// tested. The size check is fatal because the loop indexes the records by the rows' count. It ends
// this helper and not the calling test, which goes on with its later checks.
void expect_rows(const FeatureInteractions& found, const std::vector<Row>& rows) {
  ASSERT_EQ(found.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = *found.records()[i];
    const Row& want = rows[i];
    SCOPED_TRACE(::testing::Message() << "record " << i);
    EXPECT_EQ(r.Name, want.name);
    EXPECT_EQ(r.Depth, static_cast<std::int64_t>(want.name.size()) - 1);
    // The sums are compared within a few units in the last place, since the expected values are
    // written as decimals while the code adds them up. The deep-tree test below compares exactly
    // instead.
    EXPECT_DOUBLE_EQ(r.Gain, want.gain);
    EXPECT_DOUBLE_EQ(r.Cover, want.cover);
    EXPECT_EQ(r.HasLeafStatistics, want.leafStats);
    EXPECT_DOUBLE_EQ(r.SumLeafValuesLeft, want.leaves[0]);
    EXPECT_DOUBLE_EQ(r.SumLeafCoversLeft, want.leaves[1]);
    EXPECT_DOUBLE_EQ(r.SumLeafValuesRight, want.leaves[2]);
    EXPECT_DOUBLE_EQ(r.SumLeafCoversRight, want.leaves[3]);
    EXPECT_TRUE(r.Histogram.values().empty());
  }
}

// Takes one node per line, in any order, because the nodes are collected in a map by number before
// the tree is built from them. A line must hold something other than tabs: for a blank one the
// search gives npos and substr throws. A newline at the very end is harmless, as getline yields no
// further line for it.
XgbTree parse_tree(const std::string& text) {
  XgbModelParser parser;
  return XgbModelParser::construct_xgb_tree([&] {
    std::map<std::int64_t, XgbTreeNode> nodes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      auto start = line.find_first_not_of('\t');
      auto node = parser.parse_xgb_tree_node(line.substr(start));
      // With two lines of the same number emplace keeps the first and drops the later one.
      nodes.emplace(node->Number, *node);
    }
    return nodes;
  }());
}

// The rows of the example tree. Split a has gain 10 and cover 100, a leaf of 0.75 with cover 40 on
// its right and split b with cover 60 on its left. The left sums of (a) stay 0 because its left
// child is not a leaf.
const Row kA{.name = {"a"}, .gain = 10, .cover = 100, .leafStats = true, .leaves = {0, 0, 0.75, 40}};
// Both children of b are leaves, yet (b) alone has no leaf sums: that path starts below the root,
// and leaf sums are gathered on paths from the root.
const Row kB{.name = {"b"}, .gain = 4, .cover = 60, .leafStats = false, .leaves = {}};
// Gain and cover add up along the path: 10 + 4 = 14 and 100 + 60 = 160. The leaf sums are those of
// the two leaves below b, the last split of the path.
const Row kAB{
    .name = {"a", "b"}, .gain = 14, .cover = 160, .leafStats = true, .leaves = {0.5, 35, -0.25, 25}};
// What (a, b) looks like when the interaction depth is limited to 1: a path that reaches the limit
// is recorded with its gain and cover, but the walk stops before looking at its leaves.
const Row kABNoLeaves{.name = {"a", "b"}, .gain = 14, .cover = 160, .leafStats = false, .leaves = {}};
const Row kANoLeaves{.name = {"a"}, .gain = 10, .cover = 100, .leafStats = false, .leaves = {}};

TEST(InteractionWalk, ExampleTreeUnderEachLimit) {
  struct Case {
    const char* what;
    InteractionLimits limits;
    std::vector<Row> rows;
  };
  // The order of the rows follows the walk: paths starting below a node are recorded before the
  // node's own, so b precedes a. Deepening 0 allows no start below the root, which removes b alone
  // but keeps (a, b). Deepening 1 already equals no limit here, as nothing but leaves lies below
  // b.
  const Case cases[] = {
      {.what = "no limits", .limits = {.maxInteractionDepth = -1, .maxDeepening = -1}, .rows = {kB, kA, kAB}},
      {.what = "deepening 0, depth 1",
       .limits = {.maxInteractionDepth = 1, .maxDeepening = 0},
       .rows = {kA, kABNoLeaves}},
      {.what = "deepening 1",
       .limits = {.maxInteractionDepth = -1, .maxDeepening = 1},
       .rows = {kB, kA, kAB}},
      {.what = "deepening 0", .limits = {.maxInteractionDepth = -1, .maxDeepening = 0}, .rows = {kA, kAB}},
      {.what = "depth 0", .limits = {.maxInteractionDepth = 0, .maxDeepening = -1}, .rows = {kB, kANoLeaves}},
  };
  const XgbTree tree = parse_tree(testing::example_tree());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_rows(collect_feature_interaction(tree, c.limits), c.rows);
  }
}

// The chain is a (gain 8), b (4), c (2). The walk starts at c twice: once below b as a start of
// its own, and again below b when b is reached through a. If the second arrival were counted, c
// would hold gain 4 and cover 100 instead of 2 and 50.
TEST(InteractionWalk, PathReachedTwiceCountsOnce) {
  const Row c{.name = {"c"}, .gain = 2, .cover = 50, .leafStats = false, .leaves = {}};
  const Row b{.name = {"b"}, .gain = 4, .cover = 70, .leafStats = false, .leaves = {}};
  const Row bc{.name = {"b", "c"}, .gain = 6, .cover = 120, .leafStats = false, .leaves = {}};
  const Row a{.name = {"a"}, .gain = 8, .cover = 100, .leafStats = true, .leaves = {0, 0, 0.4, 30}};
  const Row ab{.name = {"a", "b"}, .gain = 12, .cover = 170, .leafStats = true, .leaves = {0, 0, 0.3, 20}};
  const Row abc{
      .name = {"a", "b", "c"}, .gain = 14, .cover = 220, .leafStats = true, .leaves = {0.1, 30, 0.2, 20}};
  expect_rows(collect_feature_interaction(parse_tree(testing::chain_tree()), {}), {c, b, bc, a, ab, abc});
}

// With both splits on a, the record (a) sums two different nodes, 4 + 10 = 14 and 60 + 100 = 160,
// while (a, a) sums one path over the same two nodes and so gets the same figures. Their leaf sums
// tell them apart: (a) has the root's right leaf, (a, a) the two leaves of the lower split.
TEST(InteractionWalk, RepeatedFeatureSharesOneName) {
  const Row a{.name = {"a"}, .gain = 14, .cover = 160, .leafStats = true, .leaves = {0, 0, 0.75, 40}};
  const Row aa{
      .name = {"a", "a"}, .gain = 14, .cover = 160, .leafStats = true, .leaves = {0.5, 35, -0.25, 25}};
  expect_rows(collect_feature_interaction(parse_tree(testing::example_tree("a")), {}), {a, aa});
}

TEST(InteractionWalk, LeafTreeIsEmptyAndMalformedSplitsFail) {
  EXPECT_EQ(collect_feature_interaction(parse_tree("0:leaf=0.3,cover=9"), {}).size(), 0u);

  // A split that names children 1 and 2 while no subtrees are attached to it. The walk has to
  // report this as a ValueError rather than follow the empty pointers.
  XgbTree lonely(XgbTreeNode{.Feature = "a", .Cover = 1, .Number = 0, .LeftChild = 1, .RightChild = 2});
  EXPECT_THROW(collect_feature_interaction(lonely, {}), ValueError);
  // A split with a cover of 0 raises ZeroDivisionError, even though the tree is otherwise well
  // formed.
  EXPECT_THROW(collect_feature_interaction(parse_tree("0:[a<1] yes=1,no=2,missing=1,gain=1,cover=0\n"
                                                      "1:leaf=1,cover=0\n2:leaf=1,cover=0"),
                                           {}),
               ZeroDivisionError);
}

// The walk as plainly stated: every route that reaches a split starts new
// paths below it again, and a path already counted is skipped by its node
// numbers. Exponential in the depth; the reference for deep trees.
void plain_walk(std::set<std::string>& memo, FeatureInteractions& found, const InteractionLimits& limits,
                const XgbTree& tree, std::vector<const XgbTreeNode*> current, double gain, double cover,
                std::int64_t depth, std::int64_t deepening) {
  const XgbTreeNode& node = tree.node;
  if (node.IsLeaf) return;
  // The path is taken by value, so each call extends its own copy and the walk to the left leaves
  // nothing behind in the path used for the right.
  current.push_back(&node);
  gain += node.Gain;
  cover += node.Cover;
  auto fi = std::make_shared<FeatureInteraction>(current, gain, cover);
  // Starts fresh paths at both children, with an empty path, zero sums and one more deepening.
  // This comes before the node's own path is recorded and fixes the record order: deeper starts
  // first. It also runs when the path turns out to be a known one below. A negative limit means no
  // limit.
  if (depth < limits.maxDeepening || limits.maxDeepening < 0) {
    plain_walk(memo, found, limits, *tree.left, {}, 0.0, 0.0, depth + 1, deepening + 1);
    plain_walk(memo, found, limits, *tree.right, {}, 0.0, 0.0, depth + 1, deepening + 1);
  }
  // The comma after each number keeps paths apart that would otherwise run together, such as 1, 12
  // and 11, 2.
  std::string key;
  for (const XgbTreeNode* n : current) key += std::to_string(n->Number) + ",";
  // Records are found by feature name but paths are told apart by node numbers. A new name is
  // inserted, a known name with a new path adds its gain and cover, and a known path returns at
  // once, since all that lies below it was counted on the first visit. A name not found needs no
  // look at the memo, because a path enters the memo only after its name has a record.
  FeatureInteractionPtr record = found.find(fi->Name);
  if (!record) {
    found.insert(fi);
    record = fi;
  } else if (memo.contains(key)) {
    return;
  } else {
    record->Gain += gain;
    record->Cover += cover;
  }
  memo.insert(key);
  // Placed after the record is made and before the leaves are read, so a path at the limit has no
  // leaf statistics. A negative limit equals no path length and thus never stops the walk.
  if (static_cast<std::int64_t>(current.size()) - 1 == limits.maxInteractionDepth) return;
  // Deepening grows only where a fresh path starts, so 0 means that this path begins at the root.
  // Leaf sums are restricted to those paths.
  if (deepening == 0) {
    for (const XgbTree* child : {tree.left.get(), tree.right.get()}) {
      if (!child->node.IsLeaf) continue;
      (child == tree.left.get() ? record->SumLeafValuesLeft : record->SumLeafValuesRight) +=
          child->node.LeafValue;
      (child == tree.left.get() ? record->SumLeafCoversLeft : record->SumLeafCoversRight) +=
          child->node.Cover;
      record->HasLeafStatistics = true;
    }
  }
  // Extends the current path into both children with its sums so far. Deepening is passed on
  // unchanged, so a path from the root remains one at any length.
  plain_walk(memo, found, limits, *tree.left, current, gain, cover, depth + 1, deepening);
  plain_walk(memo, found, limits, *tree.right, current, gain, cover, depth + 1, deepening);
}

// A full tree of `levels` split levels on a few features, with uneven gains
// and covers whose sums round differently in different orders.
std::unique_ptr<XgbTree> deep_tree(std::mt19937& rng, int levels, std::int64_t& number) {
  // The counter is shared by reference through the whole recursion, so nodes are numbered from the
  // root down, left subtree before right, without repeats. The memo keys of the plain walk depend
  // on that.
  XgbTreeNode n{.Number = number++};
  std::uniform_real_distribution<double> u(0.1, 10.0);
  n.Cover = u(rng) * 100;
  if (levels == 0) {
    n.IsLeaf = true;
    n.LeafValue = u(rng) - 5;
    return std::make_unique<XgbTree>(n);
  }
  // Four feature names for many splits, so that many paths share a name and their sums really
  // accumulate.
  n.Feature = std::string(1, static_cast<char>('a' + rng() % 4));
  n.Gain = u(rng) / 3;
  auto t = std::make_unique<XgbTree>(n);
  // While more than three levels remain, the left subtree is randomly cut one level shorter, which
  // makes the tree uneven. The random number is drawn before the level is tested, so the sequence
  // of draws does not depend on the level.
  t->left = deep_tree(rng, levels - 1 - static_cast<int>(rng() % 2 && levels > 3), number);
  t->right = deep_tree(rng, levels - 1, number);
  // The child numbers are known only after both subtrees exist. They are written to the tree's
  // node and not to n, which was copied into the tree before.
  t->node.LeftChild = t->left->node.Number;
  t->node.RightChild = t->right->node.Number;
  return t;
}

TEST(InteractionWalk, DeepTreeMatchesThePlainWalk) {
  std::mt19937 rng(5);
  std::int64_t number = 0;
  const auto tree = deep_tree(rng, 9, number);
  // The pairs are interaction depth, then deepening: no limit, paths of up to four splits, starts
  // down to two levels below the root, and paths of up to eight splits. Both walks run over the
  // same tree, so the test does not rest on particular random values.
  for (const InteractionLimits limits : {InteractionLimits{-1, -1}, InteractionLimits{3, -1},
                                         InteractionLimits{-1, 2}, InteractionLimits{7, -1}}) {
    SCOPED_TRACE(::testing::Message() << limits.maxInteractionDepth << " " << limits.maxDeepening);
    std::set<std::string> memo;
    FeatureInteractions want;
    plain_walk(memo, want, limits, *tree, {}, 0.0, 0.0, 0, 0);
    const FeatureInteractions got = collect_feature_interaction(*tree, limits);
    ASSERT_EQ(got.size(), want.size());
    // Keeps the comparison from passing on a nearly empty collection.
    ASSERT_GT(got.size(), 20u);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const FeatureInteraction& g = *got.records()[i];
      const FeatureInteraction& w = *want.records()[i];
      ASSERT_EQ(g.Name, w.Name) << i;
      // Exactly: the same additions in the same order.
      EXPECT_EQ(g.Gain, w.Gain) << i;
      EXPECT_EQ(g.Cover, w.Cover) << i;
      EXPECT_EQ(g.HasLeafStatistics, w.HasLeafStatistics) << i;
      EXPECT_EQ(g.SumLeafValuesLeft, w.SumLeafValuesLeft) << i;
      EXPECT_EQ(g.SumLeafCoversLeft, w.SumLeafCoversLeft) << i;
      EXPECT_EQ(g.SumLeafValuesRight, w.SumLeafValuesRight) << i;
      EXPECT_EQ(g.SumLeafCoversRight, w.SumLeafCoversRight) << i;
    }
  }
}

// A dump whose split names one child from both sides holds two copies of
// that subtree under one set of node numbers: each numbered path counts once.
TEST(InteractionWalk, RepeatedNodeNumbersMatchThePlainWalk) {
  // Node 1 hangs on both sides of the root, so its subtree is walked twice with equal numbers. A
  // name disregards the order of features along the path: 0-1 reads a, b and 1-2 reads b, a, and
  // both add to the record (a, b).
  const XgbTree tree = parse_tree(
      "0:[a<1] yes=1,no=1,missing=1,gain=3,cover=10\n"
      "1:[b<2] yes=2,no=3,missing=2,gain=2,cover=5\n"
      "2:[a<3] yes=4,no=5,missing=4,gain=1.5,cover=2\n"
      "3:leaf=0.2,cover=3\n4:leaf=0.1,cover=1\n5:leaf=0.3,cover=1");
  std::set<std::string> memo;
  FeatureInteractions want;
  plain_walk(memo, want, {}, tree, {}, 0.0, 0.0, 0, 0);
  const FeatureInteractions got = collect_feature_interaction(tree, {});
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const FeatureInteraction& g = *got.records()[i];
    const FeatureInteraction& w = *want.records()[i];
    EXPECT_EQ(g.Name, w.Name) << i;
    EXPECT_EQ(g.Gain, w.Gain) << i;
    EXPECT_EQ(g.Cover, w.Cover) << i;
    EXPECT_EQ(g.HasLeafStatistics, w.HasLeafStatistics) << i;
    EXPECT_EQ(g.SumLeafValuesRight, w.SumLeafValuesRight) << i;
    EXPECT_EQ(g.SumLeafCoversRight, w.SumLeafCoversRight) << i;
  }
  // (a, b): the paths 0-1 (gain 5) and 1-2 (gain 3.5) once each, not once
  // per copy (which would give 17).
  EXPECT_EQ(got.find({"a", "b"})->Gain, 8.5);
}

TEST(InteractionBatch, LaterTreesAddGainAndCoverOnly) {
  const XgbTree first = parse_tree(testing::example_tree());
  const XgbTree second = parse_tree(testing::chain_tree());
  const XgbTree* trees[] = {&first, &second};
  const auto found = collect_feature_interactions(trees, {});
  // First tree's records keep their leaf sums; the second adds gain and
  // cover to a, b and (a, b) and appends its new names.
  const Row b{.name = {"b"}, .gain = 8, .cover = 130, .leafStats = false, .leaves = {}};
  const Row a{.name = {"a"}, .gain = 18, .cover = 200, .leafStats = true, .leaves = {0, 0, 0.75, 40}};
  const Row ab{
      .name = {"a", "b"}, .gain = 26, .cover = 330, .leafStats = true, .leaves = {0.5, 35, -0.25, 25}};
  const Row c{.name = {"c"}, .gain = 2, .cover = 50, .leafStats = false, .leaves = {}};
  const Row bc{.name = {"b", "c"}, .gain = 6, .cover = 120, .leafStats = false, .leaves = {}};
  const Row abc{
      .name = {"a", "b", "c"}, .gain = 14, .cover = 220, .leafStats = true, .leaves = {0.1, 30, 0.2, 20}};
  expect_rows(found, {b, a, ab, c, bc, abc});
  EXPECT_EQ(collect_feature_interactions({}, {}).size(), 0u);
}

// The expected sizes fit the tree count over four times the processors, rounded up, but at least 5
// and at most the tree count. 100 trees on 2 processors give 100 / 8 = 12.5, so 13; 12 trees on
// one give 3, raised to 5; 3 trees stay 3.
TEST(InteractionBatch, TreesPerBatch) {
  struct Case {
    std::size_t ntrees, processors, perBatch;
  };
  const Case cases[] = {
      {.ntrees = 0, .processors = 4, .perBatch = 0},      {.ntrees = 3, .processors = 4, .perBatch = 3},
      {.ntrees = 5, .processors = 1, .perBatch = 5},      {.ntrees = 12, .processors = 1, .perBatch = 5},
      {.ntrees = 100, .processors = 2, .perBatch = 13},   {.ntrees = 200, .processors = 2, .perBatch = 25},
      {.ntrees = 1000, .processors = 16, .perBatch = 16},
  };
  for (const auto& c : cases) EXPECT_EQ(trees_per_batch(c.ntrees, c.processors), c.perBatch) << c.ntrees;
}

class TreeModel : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

TEST_F(TreeModel, CollectsOnceOverManyBatches) {
  std::ostringstream out;
  XgbModel model(1, &out);
  constexpr int kTrees = 60;  // several batches on any machine
  for (int i = 0; i < kTrees; ++i) model.add_tree(parse_tree(testing::example_tree()));
  auto found = model.get_feature_interactions(-1, -1);
  // Gains and covers sum over every tree; leaf sums stay the first tree's.
  expect_rows(*found,
              {Row{.name = {"b"}, .gain = 4 * kTrees, .cover = 60 * kTrees, .leafStats = false, .leaves = {}},
               Row{.name = {"a"},
                   .gain = 10 * kTrees,
                   .cover = 100 * kTrees,
                   .leafStats = true,
                   .leaves = {0, 0, 0.75, 40}},
               Row{.name = {"a", "b"},
                   .gain = 14 * kTrees,
                   .cover = 160 * kTrees,
                   .leafStats = true,
                   .leaves = {0.5, 35, -0.25, 25}}});
  EXPECT_EQ(out.str(), "3 feature interactions have been collected.\n");

  // The limits of a later call have no effect: the pointer is the same one, the stored limits stay
  // those of the first call, and the unchanged output shows that no second collection was
  // announced. After that the model takes no more trees, since they would be missing from the
  // collection.
  EXPECT_EQ(model.get_feature_interactions(0, 0), found);  // the same collection
  EXPECT_EQ(model.limits()->maxInteractionDepth, -1);
  EXPECT_EQ(out.str(), "3 feature interactions have been collected.\n");
  EXPECT_THROW(model.add_tree(parse_tree(testing::example_tree())), RuntimeError);
}

TEST_F(TreeModel, EmptyModelAndFailedCollection) {
  std::ostringstream out;
  XgbModel empty(1, &out);
  EXPECT_EQ(empty.get_feature_interactions(3, -1)->size(), 0u);
  EXPECT_EQ(out.str(), "0 feature interactions have been collected.\n");

  // The first tree is sound and the second has a split of cover 0, so the failure comes from one
  // tree among several. The trees themselves must still be there afterwards.
  XgbModel broken;
  broken.add_tree(parse_tree(testing::example_tree()));
  broken.add_tree(
      parse_tree("0:[a<1] yes=1,no=2,missing=1,gain=1,cover=0\n1:leaf=1,cover=0\n2:leaf=1,cover=0"));
  EXPECT_THROW(broken.get_feature_interactions(-1, -1), ZeroDivisionError);
  // Nothing was cached: the next call tries again and fails again.
  EXPECT_THROW(broken.get_feature_interactions(-1, -1), ZeroDivisionError);
  EXPECT_EQ(broken.trees().size(), 2u);
}

TEST_F(TreeModel, BatchLinesTwiceAndTheInlinePoolGivesTheSameRecords) {
  const auto dir = logging::testing::fresh_dir("tree_model_lines");
  auto s = logging::testing::settings_in(dir);
  s.debug_print = true;
  logging::ScopedLoggingSettings scope(s);
  std::vector<std::vector<std::pair<std::string, double>>> seen;
  for (const bool inline_pool : {false, true}) {
    testing::Settings set{{"use_dummy_pool_feature_interactions", Value(inline_pool)}};
    std::ostringstream out;
    XgbModel model(2, &out);
    for (int i = 0; i < 3; ++i) model.add_tree(parse_tree(testing::example_tree()));
    std::shared_ptr<FeatureInteractions> found;
    const std::string said =
        logging::testing::capture_output(dir, [&] { found = model.get_feature_interactions(3, -1); }).first;
    // One batch of trees 0 to 3, announced as counted and as submitted.
    const std::string line = "PDEBUG : (('collecting feature interactions for trees 0 ... 3',),)";
    // The second search begins behind the first match, so the line must occur twice. A single find
    // would pass with one.
    const auto first = said.find(line);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find(line, first + line.size()), std::string::npos) << said;
    EXPECT_NE(said.find("Collecting feature interactions up to depth 3"), std::string::npos) << said;
    EXPECT_NE(said.find("time to collect: "), std::string::npos) << said;
    EXPECT_NE(said.find("time to merge: "), std::string::npos) << said;
    std::vector<std::pair<std::string, double>> rows;
    // The last name of the record and its gain are enough to compare the two pools, including the
    // order of the records.
    for (const auto& r : found->records()) rows.emplace_back(r->Name.back(), r->Gain);
    seen.push_back(rows);
  }
  EXPECT_EQ(seen[0], seen[1]);

  // The batches are cut for the host's logical processors, not for the
  // CPUs this process may use.
  XgbModel many(2, nullptr);
  for (int i = 0; i < 1000; ++i) many.add_tree(parse_tree(testing::example_tree()));
  const std::string said =
      logging::testing::capture_output(dir, [&] { (void)many.get_feature_interactions(1, -1); }).first;
  // The end in the announced range is exclusive: 3 trees read 0 ... 3 above, so the first batch of
  // this model ends at exactly the batch size.
  const std::size_t per = trees_per_batch(1000, static_cast<std::size_t>(host::logical_cpu_count()));
  EXPECT_NE(said.find("'collecting feature interactions for trees 0 ... " + std::to_string(per) + "'"),
            std::string::npos)
      << said.substr(0, 400);
}

}  // namespace
}  // namespace vennelcore::models
