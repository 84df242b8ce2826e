#include "vennelcore/experiment/phases/correlation_report.h"

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/prep/correlation.h"

namespace vennelcore::experiment {

void correlation_warning(const RundriverState& st, const framekit::Frame& data, const std::string& dataname,
                         std::string_view message) {
  if (!config::config().get_bool("compute_correlation")) return;
  std::size_t numeric = 0;
  for (const auto t : data.ltypes())
    numeric += t == framekit::LType::bool_ || t == framekit::LType::int_ || t == framekit::LType::real;
  if (numeric < 2) return;
  const auto pairs = dump_corr(st.logger, st.setup.tmp_dir, data, dataname);
  if (!pairs || pairs->empty()) return;
  Value::List items;
  for (const auto& p : *pairs) items.emplace_back(p);
  st.task->sync(st.setup.experiment_id,
                Value(ValueMap{{"type", "warning"},
                               {"data", core::pyformat(message, Value(core::py_str(Value::list(std::move(items)))))}}));
}

}  // namespace vennelcore::experiment
