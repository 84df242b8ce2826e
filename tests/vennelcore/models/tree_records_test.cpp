// Interaction records: names, ordering, the additive merge and histograms.

#include <gtest/gtest.h>

#include "vennelcore/models/importance/tree_records.h"

namespace vennelcore::models {
namespace {

// Builds interaction records from bare feature names and checks how they are named, ordered,
// merged and filtered, and how split-value histograms add up. The record helper makes throwaway
// nodes that carry just a feature and passes pointers to them into the constructor; the nodes are
// gone once it returns. Collections hold shared pointers, so a merge can leave two collections
// with the same record, and several checks compare pointers to prove that.
FeatureInteractionPtr record(std::vector<std::string> features, double gain, double cover) {
  std::vector<XgbTreeNode> nodes;
  for (auto& f : features) nodes.push_back(XgbTreeNode{.Feature = f});
  std::vector<const XgbTreeNode*> ptrs;
  // Pointers are taken after the node vector has stopped growing, because a push_back may move its
  // elements and leave earlier pointers dangling.
  for (auto& n : nodes) ptrs.push_back(&n);
  return std::make_shared<FeatureInteraction>(ptrs, gain, cover);
}

TEST(FeatureInteractionRecord, NameIsSortedFeaturesWithDuplicates) {
  struct Case {
    std::vector<std::string> features;
    InteractionName name;
    std::int64_t depth;
  };
  // Depth is the number of names less one, duplicates included: three names give 2 and an empty
  // list gives -1.
  const Case cases[] = {
      {.features = {"b", "a", "b"}, .name = {"a", "b", "b"}, .depth = 2},
      {.features = {"x"}, .name = {"x"}, .depth = 0},
      {.features = {}, .name = {}, .depth = -1},
      {.features = {"B", "a"}, .name = {"B", "a"}, .depth = 1},  // by character code
  };
  for (const auto& c : cases) {
    auto r = record(c.features, 1.0, 2.0);
    EXPECT_EQ(r->Name, c.name);
    EXPECT_EQ(r->Depth, c.depth);
    EXPECT_FALSE(r->HasLeafStatistics);
  }
}

TEST(FeatureInteractionRecord, OrdersByName) {
  // Comparison works on the sorted names: {"z", "a"} becomes a, z and so comes before b, a prefix
  // comes before the longer name, and equal names are not less either way.
  EXPECT_TRUE(*record({"a", "b"}, 0, 0) < *record({"a", "c"}, 0, 0));
  EXPECT_TRUE(*record({"a"}, 0, 0) < *record({"a", "b"}, 0, 0));
  EXPECT_TRUE(*record({"z", "a"}, 0, 0) < *record({"b"}, 0, 0));
  EXPECT_FALSE(*record({"a", "b"}, 0, 0) < *record({"b", "a"}, 0, 0));
  EXPECT_TRUE(XgbTreeNode{.Number = 3} < XgbTreeNode{.Number = 7});
  EXPECT_FALSE(XgbTreeNode{.Number = 7} < XgbTreeNode{.Number = 7});
}

TEST(FeatureInteractionsMerge, NewNamesShareTheRecordKnownNamesAddGainAndCover) {
  FeatureInteractions kept;
  kept.insert(record({"a"}, 1.0, 10.0));
  FeatureInteractions incoming;
  auto withLeaves = record({"a"}, 2.0, 20.0);
  withLeaves->HasLeafStatistics = true;
  withLeaves->SumLeafValuesLeft = 5.0;
  incoming.insert(withLeaves);
  auto fresh = record({"b", "a"}, 3.0, 30.0);
  incoming.insert(fresh);

  kept.merge(incoming);
  ASSERT_EQ(kept.size(), 2u);
  const auto a = kept.find({"a"});
  EXPECT_DOUBLE_EQ(a->Gain, 3.0);
  EXPECT_DOUBLE_EQ(a->Cover, 30.0);
  EXPECT_FALSE(a->HasLeafStatistics);  // only gain and cover are added
  EXPECT_EQ(a->SumLeafValuesLeft, 0.0);
  EXPECT_EQ(kept.records()[1], fresh);  // the record itself, appended

  // A later merge into `kept` changes the record `incoming` holds too.
  kept.merge(incoming);
  EXPECT_DOUBLE_EQ(fresh->Gain, 6.0);
  EXPECT_EQ(kept.Count, 0);

  // Into itself: every record doubles once.
  kept.merge(kept);
  // Doubling takes a from 5 to 10 and the cover of fresh from 60 to 120.
  EXPECT_DOUBLE_EQ(kept.find({"a"})->Gain, 10.0);
  EXPECT_DOUBLE_EQ(fresh->Cover, 120.0);

  FeatureInteractions empty;
  kept.merge(empty);
  EXPECT_EQ(kept.size(), 2u);
}

TEST(FeatureInteractionsFilters, KeepMapOrder) {
  FeatureInteractions c;
  EXPECT_TRUE(c.get_feature_interactions_of_depth(0).empty());
  c.insert(record({"b", "c"}, 0, 0));
  c.insert(record({"a"}, 0, 0));
  c.insert(record({"d", "e"}, 0, 0));
  // The flags are set last record first, so the check below shows that the result follows
  // insertion order and not the order of marking.
  c.records()[2]->HasLeafStatistics = true;
  c.records()[0]->HasLeafStatistics = true;
  auto depth1 = c.get_feature_interactions_of_depth(1);
  ASSERT_EQ(depth1.size(), 2u);
  EXPECT_EQ(depth1[0]->Name, (InteractionName{"b", "c"}));
  EXPECT_EQ(depth1[1], c.records()[2]);  // the record itself
  EXPECT_TRUE(c.get_feature_interactions_of_depth(5).empty());
  auto leaves = c.get_feature_interactions_with_leaf_statistics();
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[0], c.records()[0]);
  EXPECT_EQ(leaves[1], c.records()[2]);
}

TEST(SplitValueHistogramTest, AddsAndMergesInFirstSeenOrder) {
  SplitValueHistogram h;
  h.add_value(2.5, 1);
  h.add_value(2.5, 1);
  h.add_value(1.0, 0);
  // The second argument is a count: 2.5 collects 1 + 1 = 2, and 1.0 gets an entry even with a
  // count of 0. Values are not sorted.
  EXPECT_EQ(h.values(), (std::vector<std::pair<double, double>>{{2.5, 2}, {1.0, 0}}));

  SplitValueHistogram into;
  into.add_value(3.0, 4);
  SplitValueHistogram other;
  other.add_value(1.0, 2);
  other.add_value(3.0, 1);
  into.merge(other);
  // The known value 3.0 keeps its place and becomes 4 + 1 = 5, while the new value 1.0 goes to the
  // end.
  EXPECT_EQ(into.values(), (std::vector<std::pair<double, double>>{{3.0, 5}, {1.0, 2}}));
  into.merge(SplitValueHistogram{});
  EXPECT_EQ(into.values().size(), 2u);
}

}  // namespace
}  // namespace vennelcore::models
