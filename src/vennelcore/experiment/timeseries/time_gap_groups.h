#pragma once
// The time-group columns of a frame judged by the regularity of its time
// steps: the rows of each group are put in time order, the gaps between
// neighbouring times are pooled over all groups, and a grouping is taken
// when its gaps vary less (standard deviation over mean) than those of the
// ungrouped rows and its median gap lies within ten per cent of a typical
// step (second, minute, hour, day, week, month, quarter, year). Single
// columns are tried first (in a pool of `n_jobs` threads), then every
// combination of two or more of the best `max_key_length` of them.
//
// The caller's frame is only read: the times in seconds live in a local
// array. Rows of a combination are grouped by their values' text forms
// joined by "_", so the values "a_b", "c" and "a", "b_c" fall into one group.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {

struct TimeGapGroupsSettings {
  std::string time_column;
  std::vector<std::string> ignore_columns{};
  std::shared_ptr<logging::Logger> logger{};
  // strftime-style format of the time column's text; none: inferred.
  std::optional<std::string> givenformat{};
  // Most grouping columns worked with; none: no limit.
  std::optional<std::int64_t> max_key_length = 3;
  int n_jobs = 1;
  // Accept a grouping only when it forms a key of the frame with the time column.
  bool super_key_mandatory = false;
};

// Gap statistics of one grouping: median, population standard deviation and
// mean of the gaps, and standard deviation over mean (0.0 unless the mean is
// above 0.0). No gap at all: NaN, NaN, NaN, 0.0.
struct GapStats {
  std::string name;
  double median = 0, std = 0, mean = 0, std_divmean = 0;
};

// The subsets of positions 0..n-1 by size (0 to n), each size in
// lexicographic order of positions, produced one at a time.
class Powerset {
 public:
  explicit Powerset(std::size_t n) : n_(n) {}
  // The next subset into `out`; false once all 2^n are produced.
  bool next(std::vector<std::size_t>& out);

 private:
  std::size_t n_;
  std::size_t size_ = 0;
  std::vector<std::size_t> cur_;
  bool started_ = false;
};

class TimeGroupsDetectorv2 {
 public:
  explicit TimeGroupsDetectorv2(TimeGapGroupsSettings settings);

  // The text form of each value of a column, as group labels use it
  // (integers as digits, floats in their shortest round-trip form, a missing
  // float "nan", a missing text "None").
  static std::vector<std::string> text_forms(const framekit::Column& c);
  // Rows are grouped by group[i] + fs[i]; `group` and `fs` must hold at
  // least as many items as `time` (IndexError otherwise).
  static GapStats get_stats(const std::vector<std::string>& group, const std::vector<double>& time,
                            const std::vector<std::string>& fs, std::string name);

  // One label per row: the text forms of the columns' values joined by "_"
  // (the integer 7 and the text x give "7_x").
  static std::vector<std::string> combination_labels(const framekit::Frame& X, const std::vector<std::string>& names);

  void fit(const framekit::Frame& X);
  std::vector<std::vector<std::string>> fit_transform(const framekit::Frame& X) {
    fit(X);
    return transform(X);
  }
  // [[time column, keys...]]; before any fit [[time column]].
  std::vector<std::vector<std::string>> transform(const framekit::Frame&) const;

  const std::vector<std::string>& keys() const { return keys_; }
  std::int64_t max_key_length() const { return max_key_length_; }
  const std::shared_ptr<logging::Logger>& logger() const { return logger_; }

 private:
  // The combinations of two or more of `best` (column names).
  void fit_combinations(const framekit::Frame& X, const std::vector<std::string>& best,
                        const std::vector<double>& date_values, double base_std_divmean);

  std::string time_column_;
  std::vector<std::string> ignore_columns_;
  std::shared_ptr<logging::Logger> logger_;
  int n_jobs_;
  std::optional<std::string> givenformat_;
  std::int64_t max_key_length_;
  bool super_key_mandatory_;
  std::vector<std::string> keys_;
};

}  // namespace vennelcore::experiment
