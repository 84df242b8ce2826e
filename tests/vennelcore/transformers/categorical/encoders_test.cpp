// The one-hot encoder of binned categories, the target-ordered and the
// lexicographic label encoders, and the label encoder with unseen values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/categorical/label_encoder_f.h"
#include "vennelcore/transformers/categorical/lexi_label.h"
#include "vennelcore/transformers/categorical/ohe.h"
#include "vennelcore/transformers/categorical/sorted_le.h"

namespace vennelcore::transformers {
namespace {

namespace encoders_test {

using namespace testing;

Column numbered(const std::string& stem, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(stem + (i < 10 ? "0" : "") + std::to_string(i));
  return Column::from_strings(v);
}

// Bin sizes in bin order.
std::vector<int64_t> bin_sizes(const OHETransformer& t) {
  std::vector<int64_t> sizes;
  for (const auto& [key, bin] : t.mapping()) {
    if (static_cast<size_t>(bin) >= sizes.size()) sizes.resize(static_cast<size_t>(bin) + 1, 0);
    ++sizes[static_cast<size_t>(bin)];
  }
  return sizes;
}

// Row-major 0/1 values of a frame.
std::vector<double> cells(const Frame& f) {
  std::vector<double> v;
  for (size_t i = 0; i < f.nrows(); ++i)
    for (size_t j = 0; j < f.ncols(); ++j) v.push_back(f.column(j).get(i).as_double());
  return v;
}

TEST_F(TransformersTest, OneHotBinsOfCategoryCounts) {
  struct Case {
    int categories;
    double max_cat_bins;
    std::vector<int64_t> sizes;
  };
  const std::vector<int64_t> twenty_of_45 = {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  const Case cases[] = {
      {.categories = 5, .max_cat_bins = 20, .sizes = {1, 1, 1, 1, 1}},
      {.categories = 45, .max_cat_bins = 20, .sizes = twenty_of_45},
      {.categories = 45, .max_cat_bins = 20.7, .sizes = twenty_of_45},
      {.categories = 9, .max_cat_bins = 0.5, .sizes = {3, 2, 2, 2}},
      {.categories = 9, .max_cat_bins = 0.1, .sizes = {5, 4}},
      {.categories = 1, .max_cat_bins = 1, .sizes = {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.categories) + " categories, max_cat_bins " +
                 std::to_string(c.max_cat_bins));
    OHETransformer t({"c"}, c.max_cat_bins);
    const Frame out = t.fit_transform(Frame({numbered("v", c.categories)}, {"c"}), reals({}));
    EXPECT_EQ(bin_sizes(t), c.sizes);
    EXPECT_EQ(t.out_of_range_value(), static_cast<int64_t>(c.sizes.size()));
    EXPECT_EQ(t.max_learned_bins(), static_cast<int64_t>(c.sizes.size()));
    EXPECT_EQ(out.ncols(), c.sizes.size());
    EXPECT_EQ(out.names().back(), "OHE:c." + std::to_string(c.sizes.size() - 1));
  }
}

TEST_F(TransformersTest, OneHotCategoryKeysAndOrder) {
  // Code-point order: "10" before "9", upper case before the missing-value
  // text, which comes before lower case.
  OHETransformer t({"c"}, 20);
  t.fit(Frame({scalars({Scalar("b"), Scalar("9"), Scalar::na(), Scalar("B"), Scalar("10")})}, {"c"}),
        reals({}));
  std::vector<std::string> order;
  for (const auto& [key, bin] : t.mapping()) order.push_back(key[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "B", "___VAZ_NaN___", "b"}));

  // A number is looked up by its text: 3.0 is not 3.
  OHETransformer f({"n"}, 20);
  f.fit(Frame({reals({3.0, 2.5})}, {"n"}), reals({}));
  EXPECT_EQ(cells(f.transform(Frame({ints({3})}, {"n"}))), (std::vector<double>{0, 0}));
  EXPECT_EQ(cells(f.transform(Frame({reals({3.0, 2.5})}, {"n"}))), (std::vector<double>{0, 1, 1, 0}));

  // Several columns are read in name order and keyed by the tuple of their
  // texts: ("a_b", "c") and ("a", "b_c") stay apart, and an unseen
  // combination of seen values sets no column.
  OHETransformer two({"z", "a"}, 20);
  const Frame train({texts({"c", "b_c", "x"}), texts({"a_b", "a", "a"})}, {"z", "a"});
  const Frame out = two.fit_transform(train, reals({}));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"OHE:a:z.0", "OHE:a:z.1", "OHE:a:z.2"}));
  EXPECT_EQ(cells(out), (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(cells(two.transform(Frame({texts({"c"}), texts({"a"})}, {"z", "a"}))),
            (std::vector<double>{0, 0, 0}));
}

TEST_F(TransformersTest, OneHotTransformPruningAndDescriptions) {
  OHETransformer t({"city"}, 20, "lexical", false, {"12_OHE:city.2", "7_Other:x"});
  const Frame train({texts({"rome", "oslo", "bern", "oslo"})}, {"city"});
  const Frame out = t.fit_transform(train, reals({1, 0, 1, 0}));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"OHE:city.0", "OHE:city.1"}));
  EXPECT_EQ(t.output_feature_names(), (std::vector<std::string>{"OHE:city.0", "OHE:city.1", "OHE:city.2"}));
  EXPECT_EQ(out.column(0).stype(), dtype_global());
  EXPECT_EQ(cells(out), (std::vector<double>{0, 0, 0, 1, 1, 0, 0, 1}));
  // Missing at transform time without a missing category in training: no column set.
  EXPECT_EQ(cells(t.transform(Frame({scalars({Scalar::na(), Scalar("paris")})}, {"city"}))),
            (std::vector<double>{0, 0, 0, 0}));
  const std::vector<std::string> desc = t.feature_desc({{core::Value("ignored"), core::Value(1)}});
  ASSERT_EQ(desc.size(), 2u);
  EXPECT_EQ(desc[1],
            "One-hot encoding for column(s) ['city'] binned into 3 bins (sorting order - lexical). Bin # 2 "
            "[internal:lexical]");
  EXPECT_EQ(t.full_feature_desc().size(), 2u);

  const auto back = round_trip(std::make_shared<OHETransformer>(t));
  EXPECT_EQ(cells(back->transform(train)), cells(out));

  EXPECT_THROW(OHETransformer({"c"}, 20, "target"), AssertionError);
  // Unfitted, on a frame without its column: the column selection fails first.
  EXPECT_THROW(OHETransformer({"c"}).transform(train), framekit::KeyError);
  EXPECT_THROW(OHETransformer({"c"}).fit(Frame({texts({})}, {"c"}), reals({})), ValueError);
  // A refit on no rows fails after emptying the lookup table: the earlier
  // categories are unseen afterwards.
  EXPECT_THROW(t.fit(Frame({texts({})}, {"city"}), reals({})), ValueError);
  EXPECT_TRUE(t.mapping().empty());
  EXPECT_EQ(cells(t.transform(train)), std::vector<double>(8, 0.0));
  EXPECT_THROW(OHETransformer({"nope"}).fit(train, reals({1, 0, 1, 0})), framekit::KeyError);

  // Described after its fit but before any transform: no output names yet.
  OHETransformer fitted({"city"}, 20, "lexical");
  fitted.fit(train, reals({1, 0, 1, 0}));
  try {
    fitted.feature_desc();
    ADD_FAILURE() << "described without output names";
  } catch (const AttributeError& e) {
    EXPECT_EQ(std::string(e.what()), "'OHETransformer' object has no attribute '_output_feature_names'");
  }
  fitted.transform(train);
  EXPECT_EQ(fitted.feature_desc().size(), 3u);
}

std::vector<double> codes_of(const Frame& f) {
  std::vector<double> v;
  for (const Scalar& s : f.column(0).to_scalars()) v.push_back(s.is_na() ? NAN : s.as_double());
  return v;
}

void expect_codes(const Frame& f, const std::vector<double>& want) {
  const std::vector<double> got = codes_of(f);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << "row " << i;
    }
  }
}

TEST_F(TransformersTest, SortedLabelsByMeanTarget) {
  // Means 0.9, 0.5, 0.1; "d" has only missing targets and comes last.
  SortedLETransformer t({"c"});
  const Frame train({texts({"lo", "hi", "mid", "hi", "mid", "lo", "d"})}, {"c"});
  t.fit(train, reals({0.1, 0.8, 0.5, 1.0, 0.5, 0.1, NAN}));
  expect_codes(t.transform(Frame({texts({"hi", "mid", "lo", "d", "new"})}, {"c"})), {0, 1, 2, 3, NAN});

  // Equal means: numbers compare as numbers (2 before 10), a missing value
  // is a category of its own; 10.0 finds 10.
  SortedLETransformer n({"x"});
  n.fit(Frame({scalars({Scalar(int64_t{10}), Scalar(int64_t{2}), Scalar::na()})}, {"x"}), reals({1, 1, 0}));
  expect_codes(n.transform(Frame({reals({2.0, 10.0, NAN, 3.0})}, {"x"})), {0, 1, 2, NAN});

  // Several columns: tuples of texts in name order; texts compare by code
  // point ("10" before "2"), and ("a_b", "c") is not ("a", "b_c").
  SortedLETransformer two({"b", "a"});
  const Frame pairs({texts({"c", "b_c", "x", "y"}), texts({"a_b", "a", "10", "2"})}, {"b", "a"});
  const Frame out = two.fit_transform(pairs, reals({1, 0, 0.5, 0.5}));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"SortLE:a:b"}));
  EXPECT_EQ(out.column(0).stype(), dtype_global());
  expect_codes(out, {0, 3, 1, 2});
  EXPECT_EQ(two.feature_desc()[0], "Sorted (by mean response) label encoding for column(s) ['a' 'b']");
  // Equal means order by the joined key: "_a0_c" before "_a_z" ("0" sorts
  // below "_"), though "a" alone sorts before "a0".
  SortedLETransformer joined({"a", "b"});
  const Frame ties({texts({"a", "a0"}), texts({"z", "c"})}, {"a", "b"});
  expect_codes(joined.fit_transform(ties, reals({1, 1})), {1, 0});

  SortedLETransformer dropped({"c"}, false, {"3_SortLE:c"});
  const Frame none = dropped.fit_transform(train, reals({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(none.ncols(), 0u);

  EXPECT_THROW(SortedLETransformer({"c"}).fit(train), TypeError);
  EXPECT_THROW(SortedLETransformer({"c"}).fit(train, reals({1})), ValueError);
  EXPECT_THROW(SortedLETransformer({"c"}).transform(train), AttributeError);
  // The input columns are read first: a missing one fails before the
  // target length or the fit is looked at; no input column gives no key.
  EXPECT_THROW(SortedLETransformer({"nope"}).transform(train), framekit::KeyError);
  EXPECT_THROW(SortedLETransformer({"nope"}).fit(train, reals({1})), framekit::KeyError);
  EXPECT_THROW(SortedLETransformer(std::vector<std::string>{}).fit(train, reals({1, 2, 3, 4, 5, 6, 7})),
               IndexError);
}

TEST_F(TransformersTest, SortedLabelsOfAClassTargetAndStoredForm) {
  // Classes reduced to one score per row: rows of one class share a score,
  // so categories holding one class each get distinct codes.
  SortedLETransformer t({"c"}, true);
  const Frame train({texts({"p", "q", "r", "p", "q", "r"})}, {"c"});
  const Frame out = t.fit_transform(train, texts({"x", "y", "z", "x", "y", "z"}));
  std::vector<double> codes = codes_of(out);
  EXPECT_EQ(codes[0], codes[3]);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<double>{0, 0, 1, 1, 2, 2}));
  const auto back = round_trip(std::make_shared<SortedLETransformer>(t));
  EXPECT_EQ(codes_of(back->transform(train)), codes_of(out));
}

TEST_F(TransformersTest, SortedLabelsOfManyClassesFollowTheRandomizedScore) {
  // Thirteen classes: the score is the seeded randomized SVD's component,
  // which mixes the classes (a fully converged one is the indicator of the
  // largest class and orders the categories otherwise). Codes as scikit-learn
  // gives them: TruncatedSVD(1, random_state=42) of the float32 one-hot
  // classes, category means sorted descending.
  const std::vector<int64_t> y = {0,  10, 8,  7,  7,  8, 10, 0, 4,  10, 3,  10, 5, 1,  11, 9,  8, 8,  10, 12,
                                  2,  6,  11, 4,  11, 6, 2,  0, 11, 10, 10, 11, 0, 3,  7,  12, 6, 0,  8,  4,
                                  1,  12, 11, 11, 12, 2, 5,  9, 1,  7,  1,  9,  5, 2,  1,  0,  0, 1,  3,  6,
                                  10, 2,  8,  3,  11, 7, 4,  2, 1,  1,  2,  4,  8, 12, 4,  10, 4, 12, 8,  5};
  std::vector<std::string> keys;
  for (size_t i = 0; i < y.size(); ++i) keys.push_back("c" + std::to_string((i * 5) % 8));
  SortedLETransformer t({"c"}, true, {}, true, 42);
  const std::vector<double> codes =
      codes_of(t.fit_transform(Frame({Column::from_strings(keys)}, {"c"}), Column::from_vector(y)));
  const double want[8] = {7, 5, 4, 6, 3, 0, 2, 1};
  for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(codes[i], want[(i * 5) % 8]) << keys[i];
}

TEST_F(TransformersTest, LexicographicLabels) {
  const Frame train({texts({"b", "a", "c", "b"}), reals({2.5, NAN, 1.0, 2.5})}, {"color", "n"});
  LexiLabelEncoder lexi({"color", "n"});
  const Frame out = lexi.fit_transform(train);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"LE:color", "LE:n"}));
  EXPECT_EQ(out.column(0).stype(), dtype_global());
  EXPECT_EQ(cells(out), (std::vector<double>{2, 2, 1, 0, 3, 1, 2, 2}));
  EXPECT_EQ(lexi.feature_desc(),
            (std::vector<std::string>{"Label encoded column color", "Label encoded column n"}));
  // New and missing values get 0.
  const Frame test({scalars({Scalar("z"), Scalar::na()}), reals({1.0, 7.0})}, {"color", "n"});
  EXPECT_EQ(cells(lexi.transform(test)), (std::vector<double>{0, 1, 0, 0}));

  const auto back = round_trip(std::make_shared<LexiLabelEncoder>(lexi));
  EXPECT_EQ(cells(back->transform(test)), (std::vector<double>{0, 1, 0, 0}));

  LexiLabelEncoder seen({"color"}, false);
  EXPECT_EQ(cells(seen.fit_transform(train)), (std::vector<double>{1, 2, 3, 1}));

  LexiLabelEncoder threads({"color", "n"}, true, 4);
  EXPECT_EQ(cells(threads.fit_transform(train)), cells(out));
  LexiLabelEncoder dropped({"color", "n"}, true, 1, {"7_LE:color", "9_LE:other"});
  EXPECT_EQ(dropped.fit_transform(train).names(), (std::vector<std::string>{"LE:n"}));
  EXPECT_THROW(LexiLabelEncoder({"color"}).transform(train), AttributeError);
  EXPECT_THROW(LexiLabelEncoder({"color"}, true, 0).fit_transform(train), ValueError);
}

// Neither label encoder has a scoring-pipeline form; each says so in its own words.
TEST_F(TransformersTest, LabelEncodersRefuseTheScoringPipeline) {
  const Frame train({texts({"b", "a", "b"})}, {"c"});
  LexiLabelEncoder lexi({"c"});
  lexi.fit_transform(train);
  SortedLETransformer sorted({"c"});
  sorted.fit_transform(train, reals({1, 0, 1}));
  const std::pair<const Transformer*, const char*> cases[] = {
      {&lexi, "Method write_to_vexo() is not implemented for LexiLabelEncoder"},
      {&sorted, "Method .write_to_vexo() is not implemented for SortedLETransformer"},
  };
  for (const auto& [t, text] : cases) {
    vexo::VexoWriter w;
    try {
      t->write_to_vexo(w, vexo::VexoFrame{});
      ADD_FAILURE() << text;
    } catch (const NotImplementedError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

// fit_transform is traced, which needs the engine's temporary directory.
class LabelEncoderFTest : public TransformersTest {};

TEST_F(LabelEncoderFTest, CodesInOrderOfFirstAppearanceAndNaNWhenUnseen) {
  MyLabelEncoderF le;
  le.fit(scalars({Scalar("b"), Scalar("a"), Scalar("b"), Scalar::na()}));
  EXPECT_EQ(le.classes_(), (std::vector<std::string>{"b", "a", "nan"}));
  const std::vector<double> codes = le.transform(texts({"a", "c", "nan"}));
  EXPECT_EQ(codes[0], 1);
  EXPECT_TRUE(std::isnan(codes[1]));
  EXPECT_EQ(codes[2], 2);
  // Matched by text: after 1.0, the integer 1 is unseen.
  EXPECT_EQ(le.fit_transform(reals({1.0, 2.0})), (std::vector<double>{0, 1}));
  EXPECT_TRUE(std::isnan(le.transform(ints({1}))[0]));
  le.fit(texts({}));
  EXPECT_TRUE(le.classes_().empty());
  EXPECT_TRUE(std::isnan(le.transform(texts({"b"}))[0]));
}

}  // namespace encoders_test

}  // namespace
}  // namespace vennelcore::transformers
