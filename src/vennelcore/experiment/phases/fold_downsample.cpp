/*
 * Cuts an oversized side of a split to a subset of its own row positions, by a plain random draw
 * for regression and a seeded stratified split for classification.
 */
#include "vennelcore/experiment/phases/fold_downsample.h"

#include <cmath>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/utils/robust_split.h"

namespace vennelcore::experiment {

std::vector<std::int64_t> downsample_fold_side(const RundriverArgs& args, const RundriverState& st,
                                               const framekit::Frame& data, const std::vector<std::int64_t>& side,
                                               std::int64_t max_rows) {
  const auto n = static_cast<std::int64_t>(side.size());
  if (n <= max_rows) return side;
  std::vector<std::int64_t> kept;
  if (!args.classification) {
    // The draw, without replacement, yields indices into `side`, so each is mapped back to a data
    // row. It advances the process-wide generator, so the order of calls affects which rows are
    // kept.
    for (const auto i : core::process_rng().numpy().choice(n, max_rows, false)) kept.push_back(side[i]);
    return kept;
  }
  const framekit::Column y = data.column(args.target).take(side);
  const double rarest = utils::max_stratified_downsampling_fraction(
      framekit::NdArray::from_frame(framekit::Frame({{args.target, y}}), framekit::DType::float64));
  // The rarest class can lift the result above the cap: with 1000 rows, `max_rows` 250 and
  // `rarest` 0.5, 500 rows stay.
  const double ds_frac = std::max(static_cast<double>(max_rows) / static_cast<double>(n), rarest);
  // A share of 1 or more leaves nothing to cut, so the side stays whole even above `max_rows`.
  if (!(ds_frac > 0 && ds_frac < 1)) return side;
  std::vector<learnkit::LabelKey> labels;
  labels.reserve(side.size());
  // Labels follow the order of `side`, which lets the split's indices address it below.
  for (std::size_t i = 0; i < y.nrows(); ++i) labels.push_back(learnkit::LabelKey::integer(y.get(i).as_int()));
  // The split is asked for its test share, as the rows it leaves out.
  const auto n_test = static_cast<std::int64_t>(std::ceil((1 - ds_frac) * static_cast<double>(n)));
  const auto parts = learnkit::stratified_shuffle_split(labels, n - n_test, st.setup.seed);
  for (const auto i : parts.train) kept.push_back(side[i]);
  return kept;
}

}  // namespace vennelcore::experiment
