#include "vennelcore/records/split_suggestion.h"

#include <array>

#include "vennelcore/core/errors.h"

namespace vennelcore::records {

const std::vector<std::string>& time_unit_codes() {
  static const std::vector<std::string> codes = {"ns", "\xC2\xB5s", "ms", "s",  "min", "h",
                                                 "d",  "wk",        "mo", "qr", "y"};
  return codes;
}

RecordPtr make_split_suggestion(const SplitSuggestionInputs& in) {
  if (!in.split_info && !in.gap_candidates.empty() && !in.period_candidates.empty()) {
    throw ValueError("a split suggestion with candidates needs the split information");
  }
  Value::List period_ticks;
  Value::List gap_ticks;
  for (double p : in.period_candidates) period_ticks.emplace_back(static_cast<std::int64_t>(p));
  for (double g : in.gap_candidates) gap_ticks.emplace_back(static_cast<std::int64_t>(g));
  std::array<Value::List, 6> tables;
  for (const Value& gap : gap_ticks) {
    std::array<Value::List, 6> rows;
    for (const Value& periods : period_ticks) {
      const SplitInfo s = in.split_info(gap.as_int(), periods.as_int());
      const std::array<double, 6> cells = {s.train_fraction, s.valid_fraction, s.split_quality,
                                           s.ntrain,         s.nvalid,         s.ngapped};
      for (std::size_t t = 0; t < 6; ++t) rows[t].emplace_back(cells[t]);
    }
    for (std::size_t t = 0; t < 6; ++t) tables[t].push_back(Value::list(std::move(rows[t])));
  }
  Value::List units;
  for (const std::string& code : time_unit_codes()) units.emplace_back(code);
  auto optional_int = [](const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(); };
  return Record::make(
      "TimeSeriesSplitSuggestion",
      {Value::list(std::move(period_ticks)), Value::list(std::move(gap_ticks)),
       Value::list(std::move(tables[0])), Value::list(std::move(tables[1])),
       Value::list(std::move(tables[2])), Value::list(std::move(tables[3])),
       Value::list(std::move(tables[4])), Value::list(std::move(tables[5])), Value(in.total_periods),
       Value(in.period_size), Value::list(std::move(units)), Value(in.default_unit), Value(0),
       optional_int(in.test_gap), optional_int(in.test_periods)});
}

}  // namespace vennelcore::records
