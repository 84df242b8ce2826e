// The integer-code one-hot encoder, on hand-made codes.
#include "vennelcore/learnkit/one_hot.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::learnkit {
namespace {

using framekit::DType;
using framekit::NdArray;

TEST(OneHotEncoderTest, LearnsRangesAndActiveCodesAndIgnoresOthers) {
  OneHotEncoder enc(DType::int64);
  // The range is the largest code plus one, 6, but only the codes seen, 0, 2 and 5, get an output
  // column.
  enc.fit(NdArray::from_vector(std::vector<int64_t>{0, 2, 2, 5}, 4, 1));
  EXPECT_EQ(enc.n_values_(), (std::vector<int64_t>{6}));
  EXPECT_EQ(enc.active_features_(), (std::vector<int64_t>{0, 2, 5}));
  // Codes 2, 0 and 5 set the second, first and third column. Code 1, inside the range but unseen,
  // and code 7, beyond it, both give a row of zeros.
  const NdArray out = enc.transform(NdArray::from_vector(std::vector<int64_t>{2, 1, 7, 0, 5}, 5, 1));
  EXPECT_EQ(out.dtype(), DType::int64);
  EXPECT_EQ(out.to_doubles(), (std::vector<double>{0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

  // Two columns share one code space: column 1's codes start after column 0's range.
  OneHotEncoder two;
  two.fit(NdArray::from_vector(std::vector<double>{0, 1, 1, 0, 1, 3}, 3, 2));
  // Column 1 holds 1, 0 and 3, shifted by 2 to 3, 2 and 5. Its code 2 would be 4, which is not
  // active, so the transform below sets nothing for it.
  EXPECT_EQ(two.n_values_(), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(two.active_features_(), (std::vector<int64_t>{0, 1, 2, 3, 5}));
  EXPECT_EQ(two.transform(NdArray::from_vector(std::vector<double>{1, 2}, 1, 2)).to_doubles(),
            (std::vector<double>{0, 1, 0, 0, 0}));
}

TEST(OneHotEncoderTest, RefusesNegativeCodesAndEmptyInput) {
  OneHotEncoder enc;
  EXPECT_THROW(enc.fit(NdArray::from_vector(std::vector<int64_t>{1, -1}, 2, 1)), ValueError);
  EXPECT_THROW(enc.fit(NdArray::from_vector(std::vector<double>{0.5}, 1, 1)), ValueError);
  EXPECT_THROW(enc.fit(NdArray::zeros(DType::int64, {0, 1})), ValueError);
  enc.fit(NdArray::from_vector(std::vector<int64_t>{1}, 1, 1));
  // Unknown codes are ignored by transform, but a negative one is refused even after a valid fit.
  EXPECT_THROW(enc.transform(NdArray::from_vector(std::vector<int64_t>{-3}, 1, 1)), ValueError);
}

}  // namespace
}  // namespace vennelcore::learnkit
