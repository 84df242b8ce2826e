// The date and datetime columns of validation and test data, read in the
// formats the training data fixed (the training schema's), before the
// search: a value that the trained pipeline cannot read is named now rather
// than failing the scoring of the test data after the whole search.
#include <utility>

#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

void phase_check_other_dates(const RundriverArgs& args, const RundriverState& st) {
  if (!st.valid_dt && !st.test_dt) return;
  std::vector<std::string> dates = st.data.column_group("date");
  for (auto& c : st.data.column_group("datetime")) dates.push_back(std::move(c));
  std::vector<std::pair<std::string, std::string>> formats;
  for (const auto& rec : st.data.schema) {
    if (!rec) continue;
    const Value& name = rec->get("name");
    const Value& format = rec->get("datetime_format");
    if (!name.is_string() || !format.is_string()) continue;
    for (const auto& c : dates)
      if (c == name.as_string()) formats.emplace_back(c, format.as_string());
  }
  if (formats.empty()) return;
  if (st.valid_dt)
    check_other_dates(
        {*st.valid_dt, "validation", other_data_origin(args.valid_data), &st.data.valid_source_rows}, formats);
  if (st.test_dt)
    check_other_dates({*st.test_dt, "test", other_data_origin(args.test_data)}, formats, st.data.time_column);
}

}  // namespace vennelcore::experiment
