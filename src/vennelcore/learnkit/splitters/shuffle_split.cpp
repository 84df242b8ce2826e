/*
 * Row positions are divided at random into a training and a test part, either from one permutation
 * of all rows or class by class. Both ways first turn the requested size into two row counts that
 * add up to all rows. The stratified way then works out how many rows each class gives to each
 * part, picks them, and mixes the parts. All draws of a call come from one generator in a fixed
 * order, so moving, adding or dropping a draw can change the rows a seed selects.
 */
#include "vennelcore/learnkit/splitters/shuffle_split.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/splitters/split_rng.h"

namespace vennelcore::learnkit {

namespace {

std::string size_text(const TrainSize& s) {
  if (const auto* i = std::get_if<std::int64_t>(&s)) return core::py_int_repr(*i);
  return core::py_float_repr(std::get<double>(s));
}

// A draw of n_draws rows over classes that is close to the proportions of
// class_counts: floors first, then the largest remainders, ties broken at
// random.
std::vector<std::int64_t> approximate_mode(const std::vector<std::int64_t>& class_counts,
                                           std::int64_t n_draws, core::RandomState& rng) {
  // The counts must not add up to zero, as each share is divided by this total.
  const double total =
      static_cast<double>(std::accumulate(class_counts.begin(), class_counts.end(), std::int64_t{0}));
  const std::size_t k = class_counts.size();
  std::vector<double> continuous(k), floored(k);
  double floored_sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    // Dividing before multiplying matters: another order can round differently, and the remainders
    // are later compared for exact equality.
    continuous[i] = static_cast<double>(class_counts[i]) / total * static_cast<double>(n_draws);
    floored[i] = std::floor(continuous[i]);
    floored_sum += floored[i];
  }
  // Six draws from counts 4, 4, 8 give shares 1.5, 1.5 and 3, floored to 1, 1 and 3. One draw is
  // left, and the first two classes tie for it with remainder 0.5.
  auto need_to_add = static_cast<std::int64_t>(static_cast<double>(n_draws) - floored_sum);
  if (need_to_add > 0) {
    std::vector<double> remainder(k);
    for (std::size_t i = 0; i < k; ++i) remainder[i] = continuous[i] - floored[i];
    std::vector<double> values = remainder;
    std::sort(values.begin(), values.end());
    // Each distinct remainder is kept once, so the loop below handles one group of tied classes at
    // a time, largest remainder first.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::reverse(values.begin(), values.end());
    for (const double value : values) {
      std::vector<std::int64_t> inds;
      for (std::size_t i = 0; i < k; ++i) {
        if (remainder[i] == value) inds.push_back(static_cast<std::int64_t>(i));
      }
      const auto add_now = std::min(static_cast<std::int64_t>(inds.size()), need_to_add);
      // The choice is made even when all tied classes are taken. Skipping it then could change
      // what the generator gives to later draws.
      const std::vector<std::int64_t> chosen =
          rng.choice(std::span<const std::int64_t>(inds), add_now, /*replace=*/false);
      for (const std::int64_t c : chosen) floored[static_cast<std::size_t>(c)] += 1;
      need_to_add -= add_now;
      if (need_to_add == 0) break;
    }
  }
  std::vector<std::int64_t> out(k);
  for (std::size_t i = 0; i < k; ++i) out[i] = static_cast<std::int64_t>(floored[i]);
  return out;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> validate_train_size(std::int64_t n_samples,
                                                          const TrainSize& train_size) {
  double n_train = 0.0;
  if (const auto* i = std::get_if<std::int64_t>(&train_size)) {
    // A count has to leave at least one row for the test part: of 10 rows, 9 is accepted and 10 is
    // not.
    if (*i >= n_samples || *i <= 0) {
      throw ValueError(fmt::format(fmt::runtime(messages::kTrainSize), size_text(train_size), n_samples));
    }
    n_train = static_cast<double>(*i);
  } else {
    const double f = std::get<double>(train_size);
    // Written as a negated range so that a NaN proportion is refused too.
    if (!(f > 0.0 && f < 1.0)) {
      throw ValueError(fmt::format(fmt::runtime(messages::kTrainSize), size_text(train_size), n_samples));
    }
    // Rounding down favours the test part: 0.75 of 10 rows gives 7 for training and 3 for test.
    n_train = std::floor(f * static_cast<double>(n_samples));
  }
  const auto n_tr = static_cast<std::int64_t>(n_train);
  const std::int64_t n_te = n_samples - n_tr;
  // Only a proportion can get here with nothing to train on, such as 0.1 of 5 rows. Zero rows are
  // refused for either kind of size.
  if (n_tr == 0) {
    throw ValueError(
        fmt::format(fmt::runtime(messages::kEmptyTrain), n_samples, "None", size_text(train_size)));
  }
  return {n_tr, n_te};
}

SplitParts shuffle_split(std::int64_t n_samples, const TrainSize& train_size,
                         std::optional<std::int64_t> random_state) {
  const auto [n_train, n_test] = validate_train_size(n_samples, train_size);
  SplitRng rng(random_state);
  const std::vector<std::int64_t> permutation = rng.get().permutation(n_samples);
  SplitParts parts;
  // The test part takes the front of the permutation and training the rest. Swapping them would
  // give other rows for the same seed.
  parts.test.assign(permutation.begin(), permutation.begin() + n_test);
  parts.train.assign(permutation.begin() + n_test, permutation.begin() + n_test + n_train);
  return parts;
}

SplitParts stratified_shuffle_split(const std::vector<LabelKey>& labels, const TrainSize& train_size,
                                    std::optional<std::int64_t> random_state) {
  const auto n_samples = static_cast<std::int64_t>(labels.size());
  const auto [n_train, n_test] = validate_train_size(n_samples, train_size);
  check_all_finite(labels, "y");
  const UniqueLabels u = unique_labels(labels);
  const auto n_classes = static_cast<std::int64_t>(u.size());
  // A class with one row could not appear in both parts. The count of classes is tested first
  // because min_element of an empty list must not be read.
  if (n_classes > 0 && *std::min_element(u.counts.begin(), u.counts.end()) < 2) {
    throw ValueError(std::string(messages::kSingleMember));
  }
  if (n_train < n_classes)
    throw ValueError(fmt::format(fmt::runtime(messages::kTrainBelowClasses), n_train, n_classes));
  // Eight rows at 0.75 leave 2 for test, so three classes are refused even if each has two rows or
  // more.
  if (n_test < n_classes)
    throw ValueError(fmt::format(fmt::runtime(messages::kTestBelowClasses), n_test, n_classes));

  // Rows of each class in row order (a stable sort by class).
  std::vector<std::vector<std::int64_t>> class_indices(u.size());
  for (std::size_t r = 0; r < labels.size(); ++r) {
    class_indices[static_cast<std::size_t>(u.inverse[r])].push_back(static_cast<std::int64_t>(r));
  }
  SplitRng seeded(random_state);
  core::RandomState& rng = seeded.get();
  // The training counts are drawn first, because the test counts are worked out from what they
  // leave.
  const std::vector<std::int64_t> n_i = approximate_mode(u.counts, n_train, rng);
  std::vector<std::int64_t> remaining(u.size());
  for (std::size_t c = 0; c < u.size(); ++c) remaining[c] = u.counts[c] - n_i[c];
  // n_test equals the sum of remaining, so the share of each class is all that it has left.
  const std::vector<std::int64_t> t_i = approximate_mode(remaining, n_test, rng);

  std::vector<std::int64_t> train, test;
  for (std::size_t c = 0; c < u.size(); ++c) {
    // The permutation numbers rows within the class, and class_indices turns them into positions
    // in the whole input. With 3 training rows, 1 test row and permutation 2, 0, 3, 1, training
    // gets the class's rows 2, 0, 3 and test gets row 1, so no row lands in both.
    const std::vector<std::int64_t> perm = rng.permutation(u.counts[c]);
    for (std::int64_t p = 0; p < n_i[c] + t_i[c]; ++p) {
      const std::int64_t row = class_indices[c][static_cast<std::size_t>(perm[static_cast<std::size_t>(p)])];
      (p < n_i[c] ? train : test).push_back(row);
    }
  }
  SplitParts parts;
  // Up to here the rows lie class after class; this last permutation mixes the classes within each
  // part.
  parts.train = rng.permutation(std::span<const std::int64_t>(train));
  parts.test = rng.permutation(std::span<const std::int64_t>(test));
  return parts;
}

}  // namespace vennelcore::learnkit
