// The integer-code one-hot encoder, on hand-made codes.
#include "vennelcore/learnkit/estimators/one_hot.h"

#include <sstream>

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::learnkit {
namespace {

using framekit::DType;
using framekit::NdArray;

// Builds a float64 array from values listed row by row, so whole numbers held as doubles must work
// as codes.
NdArray codes(std::vector<double> v, size_t rows, size_t cols) { return NdArray::from_vector(v, rows, cols); }

TEST(OneHotEncoderTest, LearnsRangesAndActiveCodesAndIgnoresOthers) {
  OneHotEncoder enc({.dtype = DType::int64, .sparse = false, .handle_unknown = "ignore"});
  enc.fit(NdArray::from_vector(std::vector<int64_t>{0, 2, 2, 5}, 4, 1));
  // The range is the largest code plus one, 5 + 1 = 6, while only the codes seen in the fit become
  // output columns.
  EXPECT_EQ(enc.n_values_(), (std::vector<int64_t>{6}));
  EXPECT_EQ(enc.active_features_(), (std::vector<int64_t>{0, 2, 5}));
  const NdArray out = enc.transform(NdArray::from_vector(std::vector<int64_t>{2, 1, 7, 0, 5}, 5, 1));
  EXPECT_EQ(out.dtype(), DType::int64);
  // Five rows of three columns, for codes 0, 2 and 5. Code 1 is in range but unseen and 7 is out
  // of range; under "ignore" both give a row of zeros.
  EXPECT_EQ(out.to_doubles(), (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

  // Two columns share one code space: column 1's codes start after column 0's range.
  OneHotEncoder two;
  two.fit(codes({0, 1, 1, 0, 1, 3}, 3, 2));
  // Column 0 holds 0, 1, 1 and column 1 holds 1, 0, 3, so the ranges are 2 and 4. Column 1 is
  // shifted by 2: its codes 0, 1 and 3 become 2, 3 and 5, and 4 stays inactive.
  EXPECT_EQ(two.n_values_(), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(two.active_features_(), (std::vector<int64_t>{0, 1, 2, 3, 5}));
  // Code 2 of column 1 maps to the inactive 4. It lies within the range, so even the default
  // setting doesn't refuse it; it just sets no 1.
  EXPECT_EQ(two.transform(codes({1, 2}, 1, 2)).to_doubles(), (std::vector<double>{0, 1, 0, 0, 0}));
}

TEST(OneHotEncoderTest, RefusesBadCodesAndEmptyInput) {
  OneHotEncoder enc;
  EXPECT_THROW(enc.fit(NdArray::from_vector(std::vector<int64_t>{1, -1}, 2, 1)), ValueError);
  EXPECT_THROW(enc.fit(codes({0.5}, 1, 1)), ValueError);
  EXPECT_THROW(enc.fit(codes({1, NAN}, 2, 1)), ValueError);
  EXPECT_THROW(enc.fit(NdArray::zeros(DType::int64, {0, 1})), ValueError);
  // The transform checks below need a good fit; this one gives one column with range 2.
  enc.fit(codes({1, 0}, 2, 1));
  EXPECT_THROW(enc.transform(codes({-3}, 1, 1)), ValueError);
  EXPECT_THROW(enc.transform(codes({0, 0}, 1, 2)), ValueError);
  // The default refuses a code beyond the fitted range, naming it.
  try {
    // Code 1 is inside the fitted range of 2, so the message must list only 4 and 9.
    enc.transform(codes({1, 4, 9}, 3, 1));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "unknown categorical feature present [4 9] during transform.");
  }
}

// Fixed counts: the whole block is kept (no cut to the codes seen), and a
// code a count cannot hold is refused at fit.
TEST(OneHotEncoderTest, FixedCountsKeepEveryCode) {
  OneHotEncoder three({.n_values = int64_t{3}, .sparse = false});
  three.fit(codes({0, 0}, 2, 1));
  EXPECT_EQ(three.n_values_(), (std::vector<int64_t>{3}));
  // The fit saw only code 0, yet the output has all three columns and code 2 gets its own 1.
  EXPECT_EQ(three.transform(codes({2, 0}, 2, 1)).to_doubles(), (std::vector<double>{0, 0, 1, 1, 0, 0}));
  // A count of 3 holds codes 0 to 2.
  EXPECT_THROW(three.fit(codes({3}, 1, 1)), ValueError);

  OneHotEncoder each({.n_values = std::vector<int64_t>{2, 3}});
  each.fit(codes({0, 0}, 1, 2));
  // The block starts are running sums of the counts: 0, 0 + 2 = 2, 2 + 3 = 5. Code 2 of column 1
  // therefore sets output column 2 + 2 = 4.
  EXPECT_EQ(each.feature_indices_(), (std::vector<int64_t>{0, 2, 5}));
  EXPECT_EQ(each.transform(codes({1, 2}, 1, 2)).to_doubles(), (std::vector<double>{0, 1, 0, 0, 1}));
  // A list of counts needs one entry per encoded column; here one entry meets two columns.
  EXPECT_THROW(OneHotEncoder({.n_values = std::vector<int64_t>{2}}).fit(codes({0, 0}, 1, 2)), ValueError);
  // Code 2 of column 0 would fall into column 1's block.
  EXPECT_THROW(OneHotEncoder({.n_values = std::vector<int64_t>{2, 3}}).fit(codes({2, 0}, 1, 2)), ValueError);
}

// A selection encodes some columns and passes the others on after the
// block, in input order, as float64.
TEST(OneHotEncoderTest, SelectedColumnsComeFirstAndTheOthersPassThrough) {
  // The rows are (1, 0.25, 0) and (0, -7.5, 1). Column 1 isn't made of codes, so each selection
  // below leaves it out.
  const NdArray X = codes({1, 0.25, 0, 0, -7.5, 1}, 2, 3);
  struct Case {
    OneHotParams::Features features;
    std::vector<double> want;
  };
  // The mask takes columns 0 and 2: row 0 gives (0, 1) for code 1, (1, 0) for code 0, then 0.25.
  // The index list takes column 2 alone, and the empty list returns the input unchanged.
  for (const Case& c : std::vector<Case>{
           {std::vector<bool>{true, false, true}, {0, 1, 1, 0, 0.25, 1, 0, 0, 1, -7.5}},
           {std::vector<int64_t>{2}, {1, 0, 1, 0.25, 0, 1, 0, -7.5}},
           {std::vector<int64_t>{}, {1, 0.25, 0, 0, -7.5, 1}},
       }) {
    OneHotEncoder enc({.categorical_features = c.features, .dtype = DType::int32});
    // The fractions 0.25 and -7.5 must survive although the encoder's type is int32.
    EXPECT_EQ(enc.fit_transform(X).to_doubles(), c.want);
  }
  // Valid indices for three columns are 0 to 2, and a mask needs one flag per column.
  EXPECT_THROW(OneHotEncoder({.categorical_features = std::vector<int64_t>{3}}).fit(X), ValueError);
  EXPECT_THROW(OneHotEncoder({.categorical_features = std::vector<bool>{true}}).fit(X), ValueError);
  // Every column selected keeps the encoder's type.
  OneHotEncoder all({.categorical_features = std::vector<bool>{true, true}, .dtype = DType::float32});
  EXPECT_EQ(all.fit_transform(codes({0, 1}, 1, 2)).dtype(), DType::float32);
}

TEST(OneHotEncoderTest, ProtocolGivesSparseOrDenseAndReadsItsParameters) {
  RowMatrix X(3, 2);
  X << 0, 5.5, 2, 0, 2, 1;
  OneHotEncoder enc({.categorical_features = std::vector<int64_t>{0}});
  enc.fit(Data(X), {});
  const SparseRowMatrix s = std::get<SparseRowMatrix>(enc.transform(Data(X)));
  RowMatrix want(3, 3);
  want << 1, 0, 5.5, 0, 1, 0, 0, 1, 1;
  EXPECT_EQ(RowMatrix(s), want);
  // Three ones plus the passed-on 5.5 and 1 make five entries; the passed-on 0 of the middle row
  // is not stored.
  EXPECT_EQ(s.nonZeros(), 5);

  // Only the named parameters change. Column 0 stays selected, so the refit gives a block of 4
  // plus one passed-on column, 5 in all.
  enc.set_params({{core::Value("sparse"), core::Value(false)}, {core::Value("n_values"), core::Value(int64_t{4})}});
  enc.fit(Data(X), {});
  // std::get throws if the result still holds the sparse form, so this also checks the new sparse
  // setting.
  EXPECT_EQ(std::get<RowMatrix>(enc.transform(Data(X))).cols(), 5);
  const core::ValueMap p = enc.get_params();
  EXPECT_EQ(p.at(core::Value("n_values")), core::Value(int64_t{4}));
  EXPECT_EQ(p.at(core::Value("categorical_features")), core::Value::list({core::Value(int64_t{0})}));
  EXPECT_EQ(p.at(core::Value("dtype")), core::Value("float64"));
  EXPECT_EQ(p.at(core::Value("handle_unknown")), core::Value("error"));
  const auto copy = enc.clone();
  EXPECT_EQ(copy->get_params(), p);
  // A misspelt name and an unsupported type are both refused rather than skipped.
  EXPECT_THROW(enc.set_params({{core::Value("n_value"), core::Value(1)}}), ValueError);
  EXPECT_THROW(enc.set_params({{core::Value("dtype"), core::Value("str")}}), ValueError);
  EXPECT_THROW(enc.transform(Data(SparseRowMatrix(X.sparseView()))), TypeError);
}

TEST(OneHotEncoderTest, StoredFormKeepsSettingsAndFit) {
  OneHotEncoder enc({.categorical_features = std::vector<bool>{false, true}, .dtype = DType::int64,
                     .handle_unknown = "ignore"});
  enc.fit(codes({3.5, 1, 0, 4}, 2, 2));
  std::stringstream ss;
  {
    // The inner scope ends the output archive before the stream is read back.
    cereal::BinaryOutputArchive out(ss);
    out(enc);
  }
  // Starts with default settings, so whatever matches enc afterwards must have come from the
  // stream.
  OneHotEncoder back;
  {
    cereal::BinaryInputArchive in(ss);
    in(back);
  }
  EXPECT_EQ(back.get_params(), enc.get_params());
  EXPECT_EQ(back.active_features_(), enc.active_features_());
  // Code 9 was not seen in the fit and lies beyond its range, so this transform would throw if
  // "ignore" had not been restored.
  const NdArray probe = codes({1, 9, 2, 1}, 2, 2);
  EXPECT_EQ(back.transform(probe).to_doubles(), enc.transform(probe).to_doubles());
}

}  // namespace
}  // namespace vennelcore::learnkit
