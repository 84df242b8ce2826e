#include "vennelcore/interpretation/column_names.h"

#include <vector>

#include "vennelcore/evolution/union/sanitize.h"

namespace vennelcore::interpretation {

std::size_t engine_column_index(const framekit::Frame& rows, const std::string& name) {
  if (rows.has_column(name)) return rows.col_index(name);
  const std::vector<std::string> engine = evolution::sanitize_string_list(logging::LoggerArg::discard(), rows.names());
  for (std::size_t j = 0; j < engine.size(); ++j)
    if (engine[j] == name) return j;
  return rows.col_index(name);  // the frame's own KeyError
}

}  // namespace vennelcore::interpretation
