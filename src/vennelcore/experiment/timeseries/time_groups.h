#pragma once
// The time-group columns of a frame with a time column: the smallest sets of
// further columns that, with the time column, tell every row apart.
// Candidates come from the distinct counts at the earliest time value
// (their product must lie between that value's row count and
// (1 + ub_multiplier) times it), on a sample of whole time values; they are
// tested as keys shortest first, in a pool of `n_jobs` threads.
//
// The sample takes the time values in order of first appearance, so the
// same frame gives the same key run after run.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {

struct TimeGroupsSettings {
  std::string time_column;
  std::vector<std::string> ignore_columns{};
  // Most columns of a key, the time column included; none: no limit.
  std::optional<std::int64_t> max_key_length = 5;
  bool column_pruning = true;
  bool all_superkeys = false;
  double ub_multiplier = 50;
  int n_jobs = 1;
};

class TimeGroupsDetector {
 public:
  explicit TimeGroupsDetector(TimeGroupsSettings settings);

  // No two rows agree on the key columns (all columns when none); missing
  // values count as equal to each other.
  static bool is_superkey(const framekit::Frame& X, const std::optional<std::vector<std::string>>& key = std::nullopt);
  // A superkey from which no column can be left out.
  static bool is_candidate_key(const framekit::Frame& X,
                               const std::optional<std::vector<std::string>>& key = std::nullopt);

  // Sets `pruned_columns`: the examined columns (not the time column, not
  // ignored) with fewer than 2 or more than 0.9 x rows distinct values, and
  // float64 columns whose values round up more than down.
  void _prune_columns(const framekit::Frame& X);
  // Appends, depth first, the column sets within `bounds` to `candidates`.
  void _get_candidates(std::vector<std::int64_t> candidate, std::vector<std::int64_t> cols,
                       std::pair<double, double> bounds);

  void fit(const framekit::Frame& X);
  const std::vector<std::vector<std::string>>& fit_transform(const framekit::Frame& X) {
    fit(X);
    return time_groups_keys_;
  }
  const std::vector<std::vector<std::string>>& transform(const framekit::Frame&) const { return time_groups_keys_; }
  const std::vector<std::vector<std::string>>& get_tgc() const { return time_groups_keys_; }

  const std::vector<std::string>& pruned_columns() const { return pruned_columns_; }
  const std::vector<std::vector<std::int64_t>>& candidates() const { return candidates_; }
  std::vector<std::int64_t>& ccs() { return ccs_; }
  std::vector<std::int64_t>& aix() { return aix_; }

 private:
  std::string time_column_;
  std::int64_t max_key_length_;
  double ub_multiplier_;
  bool column_pruning_;
  bool all_superkeys_;
  int n_jobs_;
  std::vector<std::string> ignored_cols_;
  std::vector<std::string> pruned_columns_;
  std::vector<std::vector<std::string>> time_groups_keys_;
  std::vector<std::vector<std::int64_t>> candidates_;
  std::vector<std::int64_t> ccs_;
  std::vector<std::int64_t> aix_;
};

}  // namespace vennelcore::experiment
