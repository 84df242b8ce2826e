/*
 * Implements the behaviour a gene kind carries beside its catalogue data: lookups in its parameter
 * and mutation tables, the random column count of a new gene and its default parameters. The count
 * draw lists candidates between the bounds and weights them with get_probs, which normalises
 * through numpy_sum so that seeded draws are reproducible. The kind's rule enums select the
 * variant, and nothing here changes the kind.
 */
#include "vennelcore/genes/gene_class.h"

#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/transformers/base/catalogue.h"

namespace vennelcore::genes {

namespace {

// NumPy's pairwise sum for short arrays: eight running sums combined in a
// fixed tree, then the remainder, so the normalised weights match its bits.
double numpy_sum(const std::vector<double>& v) {
  // Floating-point addition depends on grouping, so the order of these sums must not be
  // simplified. With ten values, the first eight fill r, the tree adds them, and the last two are
  // added one by one.
  const std::size_t n = v.size();
  if (n < 8) {
    double s = 0.0;
    for (double x : v) s += x;
    return s;
  }
  double r[8];
  for (int j = 0; j < 8; ++j) r[j] = v[static_cast<std::size_t>(j)];
  std::size_t i = 8;
  for (; i + 8 <= n; i += 8)
    for (int j = 0; j < 8; ++j) r[j] += v[i + static_cast<std::size_t>(j)];
  double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
  for (; i < n; ++i) s += v[i];
  return s;
}

// A setting that is empty or not a sequence gives 25.
core::Value first_bin(std::string_view setting) {
  const core::Value& bins = config::config().get(setting);
  if (bins.is_sequence() && !bins.as_sequence().empty()) return bins.as_sequence().front();
  return core::Value(25);
}

}  // namespace

// Asks the catalogue by name, because the `transformer` pointer may be a stand-alone descriptor. A
// row without a factory still counts, though Gene::make_transformer refuses it.
bool GeneClass::transformer_built() const {
  return transformers::find_transformer_class(transformer_name) != nullptr;
}

const Mutation* GeneClass::find_mutation(std::string_view param) const {
  for (const Mutation& m : mutations)
    if (m.name == param) return &m;
  return nullptr;
}

bool GeneClass::accepts(std::string_view param) const {
  return std::find(valid_params.begin(), valid_params.end(), param) != valid_params.end();
}

std::vector<double> GeneClass::get_probs(std::size_t k) {
  std::vector<double> w;
  // The outer weights are doubled around a line from 0.9 to 0.1. For k = 5 the line is 0.9, 0.5,
  // 0.1, the inserts give 0.9, 0.9, 0.5, 0.1, 0.1, and dividing by 2.5 gives 0.36, 0.36, 0.2,
  // 0.04, 0.04. Three candidates need their own branch, as num - 1 would be zero.
  if (k > 3) {
    const std::size_t num = k - 2;
    const double start = 0.9, stop = 0.1;
    const double step = (stop - start) / static_cast<double>(num - 1);
    for (std::size_t i = 0; i < num; ++i) w.push_back(static_cast<double>(i) * step + start);
    // Sets the end point exactly, since the stepped value may be off by rounding.
    w.back() = stop;
    w.insert(w.begin(), 0.9);
    w.insert(w.end() - 1, 0.1);
  } else if (k == 3) {
    w = {0.9, 0.5, 0.1};
  } else {
    w.assign(k, 1.0);
  }
  const double total = numpy_sum(w);
  for (double& x : w) x /= total;
  return w;
}

std::int64_t GeneClass::sample_from_feature_num_distr(core::RandomState& rnd, std::int64_t n_features,
                                                      std::optional<std::int64_t> min_rng,
                                                      std::optional<std::int64_t> max_rng,
                                                      std::optional<std::int64_t> /*accuracy*/,
                                                      std::optional<std::int64_t> /*time_tolerance*/,
                                                      std::optional<std::int64_t> interpretability) const {
  if (count_rule == CountRule::One) return 1;
  std::int64_t lower = min_rng.value_or(mincols);
  // The upper bound is exclusive: with lower 1, count_upper 20 and 10 features the result is 1 to
  // 9. An empty range returns lower without a draw.
  if (count_rule == CountRule::NeuralNet) {
    std::int64_t upper = std::min<std::int64_t>(max_rng.value_or(count_upper), n_features);
    lower = std::min(lower, upper);
    if (lower >= upper) return lower;
    return lower + rnd.choice_one(upper - lower);
  }
  // The upper bound is exclusive here too: bounds 1 and 8 with 5 features give candidates 1 to 4,
  // weighted 0.45, 0.45, 0.05, 0.05. Interpretability 10 closes the range, leaving the lower bound
  // as sole candidate.
  std::int64_t upper = max_rng.value_or(maxcols);
  if (interpretability && *interpretability == 10) upper = lower;
  lower = std::min(lower, upper);
  upper = std::min(upper, n_features);
  std::vector<std::int64_t> candidates;
  if (lower < upper)
    for (std::int64_t c = lower; c < upper; ++c) candidates.push_back(c);
  else
    candidates.push_back(lower);
  const std::vector<double> p = get_probs(candidates.size());
  const std::int64_t pick =
      rnd.choice_one(static_cast<std::int64_t>(candidates.size()), true, std::span<const double>(p));
  return candidates[static_cast<std::size_t>(pick)];
}

core::ValueMap GeneClass::get_default_params() const {
  core::ValueMap out;
  // Takes the first value of each mutation, so no value list may be empty. The rule's own values
  // are set afterwards and win over these.
  for (const Mutation& m : mutations) out.set(core::Value(m.name), m.values.front());
  auto put = [&out](const char* name, core::Value v) { out.set(core::Value(name), std::move(v)); };
  switch (default_rule) {
    case DefaultRule::Base:
      break;
    case DefaultRule::ClusterTargetEncode:
      put("clust_num", 10);
      put("unique_vals", false);
      put("l2_norm", false);
      [[fallthrough]];
    case DefaultRule::CvTargetEncode:
      put("num_folds", 5);
      put("steepness", 3);
      put("min_rows", 10);
      break;
    case DefaultRule::BinnedTargetEncode:
      put("bins", first_bin("te_bin_list"));
      put("num_folds", 5);
      put("steepness", 3);
      put("min_rows", 10);
      break;
    case DefaultRule::BinnedWeightOfEvidence:
      put("bins", first_bin("woe_bin_list"));
      put("num_folds", 5);
      break;
  }
  return out;
}

}  // namespace vennelcore::genes
