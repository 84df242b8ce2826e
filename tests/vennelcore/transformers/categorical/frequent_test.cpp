/*
 * Checks that FrequentTransformer learns how often a value, or a combination of values, occurs in
 * its key columns and replaces it by that count or by its share of the training rows. The first
 * test encodes the frame it was fitted on and compares name, type, values and description. The
 * second keeps one fitted table and looks up other frames in it, then covers dropped outputs,
 * errors, working precision and a copy made by round_trip.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/frequent.h"

namespace vennelcore::transformers::testing {
namespace {

using framekit::SType;

TEST_F(TransformersTest, FrequencyEncodingCountsOrSharesOfCombinations) {
  const Frame train({texts({"a", "a", "b"}), texts({"x", "y", "x"}), reals({1, 2, 3})},
                    {"colour", "size", "other"});
  struct Case {
    std::vector<std::string> cols;
    bool norm;
    std::string name;
    SType stype;
    std::vector<Scalar> on_train;
  };
  // Colour "a" fills two of three rows, so it codes as 2 or 2/3. The pairs (a, x), (a, y) and (b,
  // x) are distinct, so each counts 1; swapping the columns changes the output name but not the
  // counts.
  const std::vector<Case> cases = {
      {{"colour"}, false, "Freq:colour", SType::int64, {2, 2, 1}},
      {{"colour"}, true, "Freq:colour", SType::float32, {2.0f / 3, 2.0f / 3, 1.0f / 3}},
      {{"colour", "size"}, false, "Freq:colour:size", SType::int64, {1, 1, 1}},
      {{"size", "colour"}, false, "Freq:size:colour", SType::int64, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    FrequentTransformer t(c.cols, c.norm);
    const Frame out = t.fit_transform(train);
    EXPECT_EQ(out.names(), std::vector<std::string>{c.name});
    EXPECT_EQ(out.column(0).stype(), c.stype) << c.name;
    // Equality is exact, so the expected shares are divided as floats to match a float32 column.
    EXPECT_EQ(out.column(0).to_scalars(), c.on_train) << c.name;
    EXPECT_EQ(t.output_feature_names(), std::vector<std::string>{c.name});
  }

  // Without the second argument the transformer produces shares, as the description confirms.
  FrequentTransformer shares({"colour"});
  shares.fit_transform(train);
  EXPECT_EQ(shares.feature_desc(),
            std::vector<std::string>{
                "Encoding of categorical levels of feature(s) ['colour'] to value between 0 and 1 "
                "based on their relative frequency"});
  FrequentTransformer counts({"colour", "size"}, false);
  counts.fit_transform(train);
  EXPECT_EQ(counts.feature_desc(),
            std::vector<std::string>{
                "Encoding of categorical levels of feature(s) ['colour', 'size'] to their counts"});
}

TEST_F(TransformersTest, FrequencyEncodingOfNewMissingAndRetypedValues) {
  // Missing is a value of its own; an unseen value gets 0; a key column of
  // another type is looked up in the training type.
  const Frame train({scalars({Scalar(1), Scalar(1), Scalar(), Scalar(2)})}, {"k"});
  FrequentTransformer t({"k"}, false);
  t.fit(train);
  const Frame test({scalars({Scalar(1.0), Scalar(), Scalar(3.0), Scalar(2.0)})}, {"k"});
  // Training holds 1 twice, missing once and 2 once, so 1.0, missing, 3.0 and 2.0 code as 2, 1, 0
  // and 1.
  EXPECT_EQ(values(t.transform(test), "Freq:k"), (std::vector<Scalar>{2, 1, 0, 1}));
  // 1.5 is no training value, although it truncates to one.
  EXPECT_EQ(values(t.transform(Frame({reals({1.5})}, {"k"})), "Freq:k"), (std::vector<Scalar>{0}));
  // Text that the training type cannot hold was never seen: 0, not the
  // count of the missing group.
  const Frame words({texts({"1", "zz"})}, {"k"});
  EXPECT_EQ(values(t.transform(words), "Freq:k"), (std::vector<Scalar>{2, 0}));

  // Extra columns are ignored; the pruned output leaves no column.
  const Frame wide({ints({1, 2}), reals({5, 6})}, {"k", "extra"});
  EXPECT_EQ(t.transform(wide).names(), std::vector<std::string>{"Freq:k"});
  FrequentTransformer pruned({"k"}, true, {"3_Freq:k"});
  pruned.fit(train);
  EXPECT_EQ(pruned.transform(wide).ncols(), 0u);
  // A drop entry needs the prefix before the output name: the bare name matches nothing and the
  // column stays.
  FrequentTransformer bare({"k"}, true, {"Freq:k"});
  bare.fit(train);
  EXPECT_EQ(bare.transform(wide).ncols(), 1u);

  EXPECT_THROW(FrequentTransformer({"k"}).transform(wide), KeyError);
  EXPECT_THROW(FrequentTransformer({"missing"}).fit(wide), framekit::KeyError);

  // Stays in force to the end of the test, so the shares below are float64.
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  FrequentTransformer wide_shares({"k"});
  EXPECT_EQ(wide_shares.fit_transform(train).column(0).stype(), SType::float64);
  const auto loaded = round_trip(std::make_shared<FrequentTransformer>(wide_shares));
  EXPECT_TRUE(loaded->transform(test).equals(wide_shares.transform(test)));
  // The missing row counts in the total: 1 has 2 of 4 rows, missing and 2 have 1 of 4 each.
  EXPECT_EQ(values(loaded->transform(test), "Freq:k"), (std::vector<Scalar>{0.5, 0.25, 0.0, 0.25}));
}

}  // namespace
}  // namespace vennelcore::transformers::testing
