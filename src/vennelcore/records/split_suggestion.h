#pragma once
// The suggested train / gap / validation splits of a time-series training set.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// The codes of every time unit, in their fixed order.
const std::vector<std::string>& time_unit_codes();

struct SplitInfo {
  double train_fraction = 0.0;
  double valid_fraction = 0.0;
  double split_quality = 0.0;
  double ntrain = 0.0;
  double nvalid = 0.0;
  double ngapped = 0.0;
};

struct SplitSuggestionInputs {
  std::vector<double> gap_candidates;
  std::vector<double> period_candidates;
  // The split of one gap and one validation length, both in periods.
  std::function<SplitInfo(std::int64_t gap, std::int64_t periods)> split_info;
  std::int64_t total_periods = 0;
  double period_size = 0.0;
  std::string default_unit;
  std::optional<std::int64_t> test_gap;
  std::optional<std::int64_t> test_periods;
};

// One row per gap, one entry per validation length, in candidate order;
// candidates become whole numbers, table entries floats, threshold 0.
RecordPtr make_split_suggestion(const SplitSuggestionInputs& in);

}  // namespace vennelcore::records
