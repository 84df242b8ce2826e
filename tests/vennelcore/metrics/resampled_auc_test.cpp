/*
 * Holds ResampledRocAuc to the results of def_auc. The object is built once from the full rows and
 * then asked for the area of a resample, described only by how often each row was drawn. The
 * reference is the plain scorer run on the rows themselves. make() returns an empty optional for
 * input it does not serve, so the comparisons assert that it has a value before they call score().
 */
#include "vennelcore/metrics/resampled_auc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/metrics/auc.h"

namespace vennelcore::metrics {
namespace {

using framekit::DType;
using framekit::NdArray;

// Equal as bit patterns (the one-sort area must not differ in the last place).
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Writes a resample out in full, in draw order, with a row drawn twice appearing twice. Values
// pass through double and are cast back to the input's type, so the plain scorer sees float32
// scores as float32.
NdArray gather(const NdArray& a, const std::vector<std::int64_t>& rows) {
  std::vector<double> out;
  for (const std::int64_t r : rows) out.push_back(a.get(static_cast<std::size_t>(r)));
  const NdArray g = NdArray::from_vector(out);
  return a.dtype() == DType::float64 ? g : g.astype(a.dtype());
}

// Resamples of tied and untied scores, labels 0/1 and 1/2, float32 scores,
// small samples (one row, one class, one distinct score) and scores that are
// all equal: the one-sort area equals the plain scorer's on the drawn rows,
// bit for bit.
TEST(ResampledRocAuc, EqualsThePlainScorerOnEveryResample) {
  struct Case {
    const char* name;
    double label_lo, label_hi;
    int distinct_scores;  // scores take this many values (ties when small)
    DType score_type;
    // Rows drawn per resample, with replacement, from the 500 generated ones.
    std::int64_t sample_size;
  };
  const Case cases[] = {
      {.name = "untied", .label_lo = 0, .label_hi = 1, .distinct_scores = 100000, .score_type = DType::float64,
       .sample_size = 500},
      {.name = "tied", .label_lo = 0, .label_hi = 1, .distinct_scores = 7, .score_type = DType::float64,
       .sample_size = 500},
      {.name = "labels 1 and 2", .label_lo = 1, .label_hi = 2, .distinct_scores = 50,
       .score_type = DType::float64, .sample_size = 300},
      {.name = "float32 scores", .label_lo = 0, .label_hi = 1, .distinct_scores = 100000,
       .score_type = DType::float32, .sample_size = 500},
      {.name = "tiny samples", .label_lo = 0, .label_hi = 1, .distinct_scores = 3, .score_type = DType::float64,
       .sample_size = 2},
      {.name = "one row", .label_lo = 0, .label_hi = 1, .distinct_scores = 10, .score_type = DType::float64,
       .sample_size = 1},
      {.name = "one distinct score", .label_lo = 0, .label_hi = 1, .distinct_scores = 1,
       .score_type = DType::float64, .sample_size = 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same seed for each case gives the same underlying draws, so cases differ only through
    // their fields.
    core::RandomState data(7);
    std::vector<double> y, p;
    for (int i = 0; i < 500; ++i) {
      const double u = data.random_sample();
      // The label follows the number the score is made from, plus noise below 0.3: above 0.8 it is
      // certainly the high label, up to 0.5 the low one, and between them either. The classes
      // therefore overlap in score.
      y.push_back(u + 0.3 * data.random_sample() > 0.8 ? c.label_hi : c.label_lo);
      // Rounds down to a grid: with 7 distinct scores, 0.5 becomes 3/7; with 1, every score is 0.
      p.push_back(static_cast<double>(static_cast<int>(u * c.distinct_scores)) / c.distinct_scores);
    }
    const NdArray actual = NdArray::from_vector(y);
    const NdArray pred = NdArray::from_vector(p).astype(c.score_type);
    const auto fast = ResampledRocAuc::make(actual, pred, nullptr);
    ASSERT_TRUE(fast.has_value());
    for (int seed = 0; seed < 200; ++seed) {
      core::RandomState rnd(seed);
      const auto rows = rnd.choice(500, c.sample_size, true);
      std::vector<std::uint32_t> counts(500, 0);
      // Counts keep how often a row was drawn but not when, so the area must not depend on draw
      // order. Drawing row 4 twice gives counts[4] = 2.
      for (const auto r : rows) ++counts[static_cast<std::size_t>(r)];
      // A draw holding one class or one distinct score has no real area; def_auc then falls back
      // to 0.5, and the fast path must give the same.
      const double plain = def_auc(gather(actual, rows), gather(pred, rows));
      EXPECT_TRUE(same_bits(fast->score(counts), plain)) << seed << ": " << fast->score(counts) << " vs " << plain;
    }
  }
}

// Answers are kept for inputs met again, by their values: inputs that differ
// in one score or one label, met in turn and again, each get their own area.
TEST(ResampledRocAuc, KeptAnswersAreOnlyThoseOfTheSameValues) {
  const std::vector<double> y{0, 1, 0, 1, 1, 0, 0, 1};
  const std::vector<double> p{0.1, 0.9, 0.3, 0.4, 0.8, 0.5, 0.2, 0.6};
  std::vector<double> p_moved = p, y_flipped = y;
  // Each change alters the area, so an answer kept from another input would show. At first 15 of
  // 16 positive-negative pairs are ordered correctly (0.9375); the moved score loses three of them
  // (0.75); the flipped label leaves every positive above every negative (1.0).
  p_moved[3] = 0.05;
  y_flipped[5] = 1;
  struct Input {
    const char* name;
    const std::vector<double>* actual;
    const std::vector<double>* pred;
  };
  const Input inputs[] = {{.name = "first", .actual = &y, .pred = &p},
                          {.name = "one score moved", .actual = &y, .pred = &p_moved},
                          {.name = "one label flipped", .actual = &y_flipped, .pred = &p},
                          {.name = "first again", .actual = &y, .pred = &p},
                          {.name = "moved again", .actual = &y, .pred = &p_moved}};
  // Each row counted once makes the resample the input itself, so def_auc needs no gathering here.
  const std::vector<std::uint32_t> every_row(y.size(), 1);
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const NdArray actual = NdArray::from_vector(*in.actual), pred = NdArray::from_vector(*in.pred);
    const auto fast = ResampledRocAuc::make(actual, pred, nullptr);
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(same_bits(fast->score(every_row), def_auc(actual, pred)));
  }
  // The scores were accepted above; the third label value alone causes the refusal.
  EXPECT_FALSE(ResampledRocAuc::make(NdArray::from_vector(std::vector<double>{0, 1, 2, 1, 0, 1, 0, 1}),
                                     NdArray::from_vector(p), nullptr));
}

TEST(ResampledRocAuc, RefusesWhatOneSortCannotAnswer) {
  const NdArray y = NdArray::from_vector(std::vector<double>{0, 1, 0, 1});
  const NdArray p = NdArray::from_vector(std::vector<double>{0.1, 0.7, 0.4, 0.9});
  const NdArray w = NdArray::from_vector(std::vector<double>{1, 1, 2, 1});
  EXPECT_FALSE(ResampledRocAuc::make(y, p, &w));
  EXPECT_FALSE(ResampledRocAuc::make(NdArray::from_vector(std::vector<double>{0, 1, 2, 1}), p, nullptr));
  // One class over the whole input is refused, although a single-class draw from a two-class input
  // is answered.
  EXPECT_FALSE(ResampledRocAuc::make(NdArray::from_vector(std::vector<double>{1, 1, 1, 1}), p, nullptr));
  EXPECT_FALSE(ResampledRocAuc::make(y, NdArray::from_vector(std::vector<double>{0.1, NAN, 0.4, 0.9}), nullptr));
  // Eight values as four rows of two columns: the row count matches the labels, but there is no
  // single score per row to sort by.
  EXPECT_FALSE(ResampledRocAuc::make(y, NdArray::from_vector(std::vector<double>{0.1, 0.9, 0.7, 0.3, 0.4, 0.6,
                                                                                 0.2, 0.8}, 4, 2),
                                     nullptr));
  // The same labels and scores without weights are accepted, so the first refusal was due to the
  // weights.
  EXPECT_TRUE(ResampledRocAuc::make(y, p, nullptr));
}

}  // namespace
}  // namespace vennelcore::metrics
