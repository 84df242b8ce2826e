// The expansion of a raw importance table into the full table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/importance/expand.h"
#include "vennelcore/models/models_test_util.h"

namespace vennelcore::models {
namespace {

constexpr double kExpandInf = std::numeric_limits<double>::infinity();

RawImportance raw(std::initializer_list<RawImportanceRow> rows) {
  RawImportance r;
  r.rows = rows;
  return r;
}

std::vector<std::string> names(const std::vector<ImpEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

class ImpExpand : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

TEST_F(ImpExpand, NormalisesPerDepthAndRepairsInfinities) {
  RawImportance t = raw({{"a", 0, 4.0},
                         {"b", 0, 2.0},
                         {"c", 0, kExpandInf},
                         {"d", 0, -kExpandInf},
                         {"a|b", 1, 8.0},
                         {"b|c", 1, 2.0}});
  const ExpandedImportance e = imp_to_fullimp(t);
  // Infinities of either sign take the top of their depth.
  EXPECT_DOUBLE_EQ(t.rows[2].unnormalized_gain.value(), 4.0);
  EXPECT_DOUBLE_EQ(t.rows[3].unnormalized_gain.value(), 4.0);
  EXPECT_DOUBLE_EQ(t.rows[1].gain, 0.5);
  EXPECT_DOUBLE_EQ(t.rows[5].gain, 0.25);
  // The long list holds depth 0 only, by gain, ties in input order.
  EXPECT_EQ(names(e.full.long_list), (std::vector<std::string>{"a", "c", "d", "b"}));
  // The short list holds every depth, depth first.
  EXPECT_EQ(names(e.short_table), (std::vector<std::string>{"a", "c", "d", "b", "a|b", "b|c"}));
  EXPECT_EQ(e.full.nrows(), 6u);
  const auto frame = e.full.to_frame();
  EXPECT_EQ(frame.names(),
            (std::vector<std::string>{"Interaction", "Depth", "Gain", "Unnormalized Gain", "LInteraction",
                                      "LDepth", "LGain", "LUnnormalized Gain", "Level", "LLevel"}));
  EXPECT_TRUE(frame.column("LInteraction").is_na(4));
  EXPECT_EQ(frame.column("Level").get(4).as_int(), 2);
  EXPECT_TRUE(frame.column("LLevel").is_na(4));
}

TEST_F(ImpExpand, GainsAllZeroOrMissingGiveTheFirstRowOne) {
  RawImportance t = raw({{"a", 0, 0.0}, {"b", 0, std::nan("")}, {"c", 0, 0.0}});
  const ExpandedImportance e = imp_to_fullimp(t);
  EXPECT_DOUBLE_EQ(e.full.long_list.front().gain, 1.0 / (1.0 + 1e-16));
  EXPECT_EQ(e.full.long_list.front().name, "a");
  // The tail reference is the missing gain, so only gains above 1e-7 survive.
  EXPECT_EQ(names(e.full.long_list), (std::vector<std::string>{"a"}));
  EXPECT_EQ(names(e.short_table), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(std::isnan(e.short_table.back().gain));
}

TEST_F(ImpExpand, TinyTopGainNormalisesToOneHalf) {
  RawImportance t = raw({{"a", 0, 1e-16}, {"b", 0, 0.0}});
  imp_to_fullimp(t);
  EXPECT_DOUBLE_EQ(t.rows[0].gain, 0.5);
}

TEST_F(ImpExpand, OnlyInfiniteGainsAtDepthZeroFirstRowBecomesOne) {
  RawImportance t = raw({{"a", 0, kExpandInf}, {"b", 0, kExpandInf}, {"a|b", 1, 3.0}});
  const ExpandedImportance e = imp_to_fullimp(t);
  EXPECT_DOUBLE_EQ(t.rows[0].unnormalized_gain.value(), 1.0 + 1e-16);
  EXPECT_EQ(names(e.full.long_list), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ImpExpand, PrunesTinyGainsAboveTheTailLevel) {
  RawImportance t;
  t.rows.push_back({"top", 0, 1.0});
  for (int i = 0; i < 99; ++i) t.rows.push_back({"half" + std::to_string(i), 0, 0.5});
  for (int i = 0; i < 50; ++i) t.rows.push_back({"tiny" + std::to_string(i), 0, 1e-9});
  const ExpandedImportance e = imp_to_fullimp(t);
  // T is the 51st row's gain (0.5): the tiny gains lie below 1e-7 * T and stay.
  EXPECT_EQ(e.full.long_list.size(), 150u);
  // With the tail made of zeros the tiny gains go and the zeros stay.
  RawImportance z;
  z.rows.push_back({"top", 0, 1.0});
  for (int i = 0; i < 49; ++i) z.rows.push_back({"tiny" + std::to_string(i), 0, 1e-9});
  for (int i = 0; i < 100; ++i) z.rows.push_back({"zero" + std::to_string(i), 0, 0.0});
  const ExpandedImportance ez = imp_to_fullimp(z);
  EXPECT_EQ(ez.full.long_list.size(), 101u);
  EXPECT_EQ(ez.full.long_list[1].name, "zero0");
}

TEST_F(ImpExpand, ShortListTakesTheFirstOfEachDepthInInputOrder) {
  RawImportance t;
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 20; ++i)
      t.rows.push_back({"f" + std::to_string(d) + "_" + std::to_string(i), d, static_cast<double>(i + 1)});
  const ExpandedImportance e = imp_to_fullimp(t);
  ASSERT_EQ(e.short_table.size(), 42u);
  // Entries 15..20 of depth 0 were never taken, although they are the largest.
  EXPECT_EQ(e.short_table.front().name, "f0_13");
  EXPECT_EQ(e.full.nrows(), 42u);
}

TEST_F(ImpExpand, RepeatedNamesKeepTheirFirstOccurrence) {
  RawImportance t = raw({{"a", 0, 1.0}, {"b", 0, 3.0}, {"a", 0, 5.0}});
  const ExpandedImportance e = imp_to_fullimp(t);
  EXPECT_EQ(names(e.full.long_list), (std::vector<std::string>{"b", "a"}));
  EXPECT_DOUBLE_EQ(e.full.long_list[1].unnormalized_gain, 1.0);
}

TEST_F(ImpExpand, Failures) {
  RawImportance empty;
  EXPECT_THROW(imp_to_fullimp(empty), ValueError);
  RawImportance no_depth0 = raw({{"a|b", 1, 1.0}});
  try {
    imp_to_fullimp(no_depth0);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "empty df_imp_long");
  }
  RawImportance t = raw({{"a", 0, 1.0}});
  EXPECT_THROW(imp_to_fullimp(t, {.how_many_depth0 = 0}), AssertionError);
  EXPECT_THROW(imp_to_fullimp(t, {.how_many_per_level = 0}), ValueError);
  // A divisor of zero: the largest finite gain is -1e-16.
  RawImportance neg = raw({{"a", 0, -1e-16}, {"b", 0, kExpandInf}});
  EXPECT_THROW(imp_to_fullimp(neg), AssertionError);
}

}  // namespace
}  // namespace vennelcore::models

namespace vennelcore::models {
namespace {

TEST(FullImportanceFrames, RoundTripAndTheEightColumnForm) {
  testing::load_settings();
  RawImportance t;
  t.rows = {{"a", 0, 3.0}, {"b", 0, 1.0}, {"a|b", 1, 2.0}};
  const FullImportance full = imp_to_fullimp(t).full;
  const framekit::Frame f = full.to_frame();
  const FullImportance back = FullImportance::from_frame(f);
  ASSERT_EQ(back.short_list.size(), 3u);
  ASSERT_EQ(back.long_list.size(), 2u);
  EXPECT_EQ(back.short_list[2].name, "a|b");
  EXPECT_EQ(back.short_list[2].depth, 1);
  // The eight columns some callers keep: depths come from the levels.
  const FullImportance eight =
      FullImportance::from_frame(f.select({"Interaction", "Level", "Gain", "Unnormalized Gain",
                                           "LInteraction", "LLevel", "LGain", "LUnnormalized Gain"}));
  EXPECT_EQ(eight.short_list[2].depth, 1);
  EXPECT_EQ(eight.long_list[1].name, "b");
  EXPECT_DOUBLE_EQ(eight.long_list[1].unnormalized_gain, 1.0);
  EXPECT_THROW(FullImportance::from_frame(f.select({"Interaction"})), KeyError);
  // The raw table keeps its columns and the working precision.
  const framekit::Frame raw = t.to_frame();
  EXPECT_EQ(raw.names(), (std::vector<std::string>{"fi", "fi_depth", "gain", "unnormalized gain"}));
  EXPECT_EQ(raw.column("fi_depth").stype(), framekit::SType::int32);
  EXPECT_EQ(RawImportance::from_frame(raw).rows[2].fi, "a|b");
}

}  // namespace
}  // namespace vennelcore::models
