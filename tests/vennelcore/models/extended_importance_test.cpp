// Feature-name decomposition, the extended importance table and its long forms.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/importance/extended.h"
#include "vennelcore/models/importance/feature_names.h"
#include "vennelcore/models/importance/long_form.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::models {
namespace {

using Strings = std::vector<std::string>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each case gives a feature name, the original columns it should resolve to and its gene number.
// The tuple does not follow the order in the name: 12_Enc:zip:age.1 gives age before zip. Once a
// colon is present, the text before it is not matched, so 10_age:zip gives zip alone.
TEST(FeatureNames, WorkedExamples) {
  const Strings orig = {"age", "home_city", "income", "signup", "zip"};
  struct Case {
    std::optional<std::string> name;
    Strings tuple;
    std::int64_t geneid;
  };
  // The suffix cases fit a cut at the last dot or tilde only. 2_Enc:zip:age.1.0 leaves age.1,
  // which is no original column, so just zip remains; 8_Clust.k3:age:zip loses everything from its
  // dot on and gives an empty tuple. 6_Sum:income:zip~x~y keeps zip~x, so only income matches.
  const std::vector<Case> cases = {
      {"3_Freq:home_city", {"home_city"}, 3},
      {"12_Enc:zip:age.1", {"age", "zip"}, 12},
      {"4_Date:signup~month.2", {"signup"}, 4},
      {"5_age", {"age"}, 5},
      {"9_Clust:age:age:weight.0", {"age"}, 9},
      {"10_age:zip", {"zip"}, 10},
      {"2_Enc:zip:age.1.0", {"zip"}, 2},
      {"6_Sum:income:zip~x~y", {"income"}, 6},
      {"8_Clust.k3:age:zip", {}, 8},
      {"1__Freq:age", {"age"}, 1},
      {"11_Freq:", {}, 11},
      {std::nullopt, {}, -1},
      {"income", {}, -1},
      {"", {}, -1},
      // A sanitised original name: no gene id, so -1 instead of a failure.
      {"home_city", {}, -1},
  };
  // The same names as an unordered set. Both lookups must return identical tuples, so the order of
  // the result cannot depend on the container's own order.
  const std::unordered_set<std::string> orig_set(orig.begin(), orig.end());
  for (const auto& c : cases) {
    EXPECT_EQ(features_tuple_perrow(orig, c.name), c.tuple) << c.name.value_or("<missing>");
    EXPECT_EQ(features_tuple_perrow_among(orig_set, c.name), c.tuple) << c.name.value_or("<missing>");
    EXPECT_EQ(get_geneid(c.name ? Value(*c.name) : Value()), c.geneid) << c.name.value_or("<missing>");
  }
  // A number is not parsed as a name, so 12 gives -1 rather than 12, while spaces around the
  // digits of a text name are tolerated.
  EXPECT_EQ(get_geneid(Value(12)), -1);
  EXPECT_EQ(get_geneid(std::string_view(" 7 _x")), 7);
  // Names match whole and with case: neither age2 nor Age is taken for age.
  EXPECT_EQ(features_tuple_perrow({"age2", "Age"}, "1_F:age"), Strings{});
}

// Builds one table row. The normalised gain defaults to NaN because most tests here care only for
// the raw gain that the computation starts from.
ImpEntry e(std::string name, std::int64_t depth, double unnorm, double gain = std::nan("")) {
  return {.name = std::move(name), .depth = depth, .gain = gain, .unnormalized_gain = unnorm};
}

// With no short rows given, the short list copies the long one. It must read t.long_list, not
// longs, which has been moved from by then.
FullImportance table(std::vector<ImpEntry> longs, std::vector<ImpEntry> shorts = {}) {
  FullImportance t;
  t.long_list = std::move(longs);
  t.short_list = shorts.empty() ? t.long_list : std::move(shorts);
  return t;
}

class ExtendedImportanceTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

// A feature absent from one table counts as zero there. With equal weights the raw gains are (4 +
// 2) / 2 = 3 for 1_F:a, 2 / 2 = 1 for 3_G:a:b and 1 / 2 = 0.5 for 2_F:b, and the rows come out in
// that order.
TEST_F(ExtendedImportanceTest, TwoTablesWithEqualWeights) {
  const std::vector<FullImportance> tables = {table({e("1_F:a", 0, 4.0), e("2_F:b", 0, 1.0)}),
                                              table({e("1_F:a", 0, 2.0), e("3_G:a:b", 0, 2.0)})};
  const ExtendedImportance imp = compute_extended_importance(tables, {"a", "b", "b"}).importance;
  ASSERT_EQ(imp.longs.size(), 3u);
  EXPECT_EQ(imp.longs[0].LInteraction, "1_F:a");
  EXPECT_DOUBLE_EQ(imp.longs[0].LUnnormalizedGain, 3.0);
  // Gains are divided by the largest raw gain plus a tiny term, so the top row is compared with
  // the same expression instead of a bare 1.
  EXPECT_DOUBLE_EQ(imp.longs[0].LGain, 3.0 / (3.0 + 1e-16));
  EXPECT_EQ(imp.longs[1].LInteraction, "3_G:a:b");
  EXPECT_DOUBLE_EQ(imp.longs[1].LGain, 1.0 / (3.0 + 1e-16));
  EXPECT_EQ(imp.longs[1].geneid, 3);
  EXPECT_EQ(imp.longs[1].FeatInteraction, (Strings{"a", "b"}));
  EXPECT_EQ(imp.longs[2].LInteraction, "2_F:b");
  // a: 1 + 1/3, b: 1/3 + 1/6, shares of their sum.
  const double a = imp.longs[0].LGain + imp.longs[1].LGain;
  // 3_G:a:b credits its full gain to both of its columns. That makes a 4/3 and b 1/2, or shares of
  // 8/11 and 3/11.
  const double b = imp.longs[1].LGain + imp.longs[2].LGain;
  // The column b was passed twice but yields one row.
  ASSERT_EQ(imp.origs.size(), 2u);
  EXPECT_EQ(imp.origs[0].OFeat, "a");
  EXPECT_DOUBLE_EQ(imp.origs[0].OGain, a / (a + b + 1e-30));
  EXPECT_DOUBLE_EQ(imp.origs[1].OGain, b / (a + b + 1e-30));
  // The callers' tables are left as they were.
  EXPECT_DOUBLE_EQ(tables[0].long_list[0].unnormalized_gain, 4.0);
}

// A level is depth plus one, averaged over the tables with zero where the feature is absent. For y
// that is (3 + 0) / 2 = 1.5, which goes to 2, and for z (1 + 0) / 2 = 0.5, which goes to 0;
// rounding halves upwards would give z level 1.
TEST_F(ExtendedImportanceTest, LevelsAreWeightedAndRoundedHalfToEven) {
  const std::vector<FullImportance> tables = {
      table({e("1_F:a", 0, 1.0)}, {e("x", 1, 2.0), e("y", 2, 2.0), e("z", 0, 1.0)}),
      table({e("1_F:a", 0, 1.0)}, {e("x", 1, 4.0)})};
  const ExtendedImportance imp = compute_extended_importance(tables, {"a"}).importance;
  std::map<std::string, std::int64_t> level;
  for (const auto& r : imp.shorts) level[r.Interaction] = r.Level;
  EXPECT_EQ(level["x"], 2);  // (2 + 2) / 2
  EXPECT_EQ(level["y"], 2);  // 1.5
  EXPECT_EQ(level["z"], 0);  // 0.5
  // z has the smallest gain, 0.5 against 3 for x, so the lowest level leads the short rows and not
  // the largest gain.
  EXPECT_EQ(imp.shorts.front().Interaction, "z");
}

// An infinite gain of either sign ends in the first row with both of its gains set to 1. The other
// rows are scaled by the largest finite gain, 4, so 3_F:c gets 1/4.
TEST_F(ExtendedImportanceTest, InfiniteRawGainsAndTheFirstRowRepair) {
  for (double inf : {kInf, -kInf}) {
    const ExtendedImportance imp =
        compute_extended_importance({table({e("1_F:a", 0, inf), e("2_F:b", 0, 4.0), e("3_F:c", 0, 1.0)})},
                                    {"a"})
            .importance;
    EXPECT_EQ(imp.longs[0].LInteraction, "1_F:a");
    EXPECT_DOUBLE_EQ(imp.longs[0].LGain, 1.0);
    EXPECT_DOUBLE_EQ(imp.longs[0].LUnnormalizedGain, 1.0);
    EXPECT_DOUBLE_EQ(imp.longs[2].LGain, 1.0 / (4.0 + 1e-16));
  }
  // With no finite gain to scale by, the single row is still repaired to 1.
  const ExtendedImportance only =
      compute_extended_importance({table({e("1_F:a", 0, kInf)})}, {"a"}).importance;
  EXPECT_DOUBLE_EQ(only.longs[0].LGain, 1.0);
  try {
    // The top gain of -1e-16 cancels the 1e-16 in the divisor, so both rows divide by zero.
    // Repairing the first row leaves the second infinite, and the check must report it.
    compute_extended_importance({table({e("1_F:a", 0, -1e-16), e("2_F:b", 0, -5.0)})}, {"a"});
    FAIL();
  } catch (const AssertionError& err) {
    EXPECT_STREQ(err.what(), "LUnnormalized Gain has inf values");
  }
}

// x10 and x9 tie at a quarter each. The tie falls to descending natural order, where 10 beats 9,
// although plain text order would put x9 higher. The repeated x10 in the input gives one row.
TEST_F(ExtendedImportanceTest, OriginalColumnsInNaturalOrderThenByShare) {
  Strings names = {"x10", "x9", "x1", "x10"};
  const ExtendedImportance imp =
      compute_extended_importance({table({e("1_F:x1", 0, 2.0), e("2_F:x10", 0, 1.0), e("3_F:x9", 0, 1.0)})},
                                  names)
          .importance;
  ASSERT_EQ(imp.origs.size(), 3u);
  EXPECT_EQ(imp.origs[0].OFeat, "x1");
  EXPECT_EQ(imp.origs[1].OFeat, "x10");
  EXPECT_EQ(imp.origs[2].OFeat, "x9");
  Strings n = {"b2", "a10", "a9", "a", "b10"};
  natural_sort_descending(n);
  // Digit runs compare by value, so b10 precedes b2, and the bare prefix a comes last.
  EXPECT_EQ(n, (Strings{"b10", "b2", "a10", "a9", "a"}));
}

// One long row, one short row and three original columns make a frame of three rows. The filler
// differs by column: -1 for a level, an empty tuple for the columns of a feature, a missing value
// for the gene number.
TEST_F(ExtendedImportanceTest, FrameFormPadsEachList) {
  const ExtendedImportance imp =
      compute_extended_importance({table({e("1_F:a", 0, 2.0)})}, {"a", "b", "c"}).importance;
  const auto f = imp.to_frame();
  ASSERT_EQ(f.nrows(), 3u);
  EXPECT_EQ(f.names().size(), 13u);
  EXPECT_EQ(f.column("LLevel").get(2).as_int(), -1);
  EXPECT_EQ(f.column("Level").stype(), framekit::SType::int8);
  EXPECT_EQ(f.column("FeatInteraction").get(0).as_string(), "('a',)");
  EXPECT_EQ(f.column("FeatInteraction").get(2).as_string(), "()");
  EXPECT_TRUE(f.column("geneid").is_na(2));
  // Reading the frame back must drop the filler rows, or the lists would be longer than they were.
  EXPECT_EQ(ExtendedImportance::from_frame(f), imp);
}

TEST_F(ExtendedImportanceTest, Failures) {
  // No tables means the weights sum to zero.
  EXPECT_THROW(compute_extended_importance({}, {"a"}), ZeroDivisionError);
  // Two tables with a single weight: the list of weights must cover each table.
  EXPECT_THROW(compute_extended_importance({table({e("1_F:a", 0, 1.0)}), table({e("1_F:a", 0, 1.0)})}, {"a"},
                                           std::vector<double>{1.0}),
               IndexError);
}

// Every row adds its whole gain to each column it names: a gets 0.5 + 0.3 + 0.2 = 1 and b 0.5,
// each divided by 1.5.
TEST(OriginalFeatureImportance, SharesOfTheGains) {
  const auto s = get_original_feature_importance({"a", "b", ""}, {0.5, 0.3, 0.2}, {{"a", "b"}, {"a"}, {"a"}});
  EXPECT_DOUBLE_EQ(s[0], 1.0 / (1.5 + 1e-30));
  EXPECT_DOUBLE_EQ(s[1], 0.5 / (1.5 + 1e-30));
  EXPECT_DOUBLE_EQ(s[2], 0.0);
  // A column listed twice is counted twice in the total, so each copy gets half.
  const auto twice = get_original_feature_importance({"a", "a"}, {1.0}, {{"a"}});
  EXPECT_DOUBLE_EQ(twice[0], 0.5);
  // Nothing matches, and the small term in the divisor turns 0 / 0 into 0.
  const auto none = get_original_feature_importance({"a"}, {1.0}, {{"age2"}});
  EXPECT_DOUBLE_EQ(none[0], 0.0);
  // A name twice in one row takes that row's gain once; rows past the
  // shorter of gains and rows count nothing.
  const auto repeated = get_original_feature_importance({"a", "b"}, {1.0, 3.0}, {{"a", "a"}, {"b"}, {"a"}});
  EXPECT_DOUBLE_EQ(repeated[0], 1.0 / (4.0 + 1e-30));
  EXPECT_DOUBLE_EQ(repeated[1], 3.0 / (4.0 + 1e-30));
}

TEST(LongForms, RowsOrderAndDescriptions) {
  ExtendedImportance imp;
  imp.longs = {{.LInteraction = "1_a",
                .LLevel = 1,
                .LGain = 0.5,
                .LUnnormalizedGain = -2.0,
                .geneid = 1,
                .FeatInteraction = {}},
               {.LInteraction = "2_b",
                .LLevel = 1,
                .LGain = 1.0,
                .LUnnormalizedGain = 3.0,
                .geneid = 2,
                .FeatInteraction = {}},
               {.LInteraction = "3_c",
                .LLevel = 1,
                .LGain = 0.5,
                .LUnnormalizedGain = std::nan(""),
                .geneid = 3,
                .FeatInteraction = {}},
               // A pruned feature: its name and gain cleared, its raw gain kept.
               {.LInteraction = "",
                .LLevel = 1,
                .LGain = std::nan(""),
                .LUnnormalizedGain = 0.0,
                .geneid = 4,
                .FeatInteraction = {}}};
  imp.origs = {{"a", 0.0}, {"b", 0.0}};
  FeatureDesc desc;
  desc.set("2_b", "bee");
  // Rows run from the largest gain down, and the tie at 0.5 keeps input order. The row without a
  // name or gain is left out.
  const LongImportance v = long_varimp_from_importance(imp, &desc);
  EXPECT_EQ(v.keys, (Strings{"2_b", "1_a", "3_c"}));
  EXPECT_EQ(*v.descriptions, (Strings{"bee", "N/A", "N/A"}));
  // Coefficients come from the raw gains: 3 before -2. 3_c goes because its raw gain is NaN, and
  // the pruned row goes although its raw gain of 0 is a valid number.
  const LongImportance c = long_coefs_from_importance(imp, nullptr);
  EXPECT_EQ(c.keys, (Strings{"2_b", "1_a"}));
  EXPECT_FALSE(c.descriptions.has_value());
  EXPECT_EQ(c.to_frame().names(), (Strings{"Coefficient", "Feature"}));
  // All shares zero: 0 / 0 for each, in input order.
  const LongImportance o = long_varimp_orig_from_importance(imp);
  EXPECT_EQ(o.keys, (Strings{"a", "b"}));
  EXPECT_TRUE(std::isnan(o.values[0]));
  // A null importance still yields a frame with its column names, only without rows.
  const LongImportance empty = long_varimp({.importance = nullptr, .feature_desc = &desc});
  EXPECT_EQ(empty.to_frame().names(), (Strings{"Relative Importance", "Feature", "Description"}));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(default_imp_frame().names().size(), 13u);
  EXPECT_EQ(default_imp_frame().names().front(), "Unnormalized Gain");
}

}  // namespace
}  // namespace vennelcore::models

namespace vennelcore::models {
namespace {

TEST(ImportanceTables, SaveAndLoadWhole) {
  testing::load_settings();
  FullImportance full;
  full.short_list = {{.name = "a|b", .depth = 1, .gain = 0.5, .unnormalized_gain = 2.0}};
  full.long_list = {{.name = "a", .depth = 0, .gain = 1.0, .unnormalized_gain = std::nan("")}};
  const ExtendedImportance imp = compute_extended_importance({full}, {"a", "zz"}).importance;
  const std::string path = (testing::scratch_dir() / "imp.pickle").string();
  storage::save_obj(imp, path);
  EXPECT_EQ(storage::load_obj<ExtendedImportance>(path), imp);
  storage::save_obj(full, path);
  const auto back = storage::load_obj<FullImportance>(path);
  EXPECT_EQ(back.short_list.front().name, "a|b");
  // NaN never equals itself, so this field needs its own test instead of a comparison.
  EXPECT_TRUE(std::isnan(back.long_list.front().unnormalized_gain));
}

}  // namespace
}  // namespace vennelcore::models
