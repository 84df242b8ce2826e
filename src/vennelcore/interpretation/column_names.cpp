/*
 * Translates between a frame's own column names and the engine's. The lookups and the renamed
 * copies share one rule, run over the whole list in frame order, so entry j of the result belongs
 * to column j.
 */
#include "vennelcore/interpretation/column_names.h"

#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/interpretation/messages.h"

namespace vennelcore::interpretation {

std::vector<std::string> engine_names(const std::vector<std::string>& names) {
  return evolution::sanitize_string_list(logging::LoggerArg::discard(), names);
}

std::optional<std::size_t> find_engine_column(const framekit::Frame& rows, const std::string& name) {
  // An exact match wins, so with both "Petal.Width" and "Petal_Width" present, the latter name
  // finds its own column.
  if (rows.has_column(name)) return rows.col_index(name);
  const std::vector<std::string> engine = engine_names(rows.names());
  for (std::size_t j = 0; j < engine.size(); ++j)
    if (engine[j] == name) return j;
  return std::nullopt;
}

std::size_t engine_column_index(const framekit::Frame& rows, const std::string& name) {
  if (const auto j = find_engine_column(rows, name)) return *j;
  return rows.col_index(name);  // the frame's own KeyError
}

framekit::Frame with_engine_names(const framekit::Frame& rows) {
  framekit::Frame out = rows;
  if (out.ncols()) out.set_names(engine_names(rows.names()));
  return out;
}

framekit::Frame with_both_names(const framekit::Frame& rows) {
  const std::vector<std::string> own = rows.names();
  const std::vector<std::string> engine = engine_names(own);
  const std::unordered_set<std::string> taken(own.begin(), own.end());
  framekit::Frame out = rows;
  for (std::size_t j = 0; j < own.size(); ++j) {
    if (engine[j] == own[j]) continue;
    // Setting a column under a name already present would replace that column's data, so the clash
    // is refused first.
    if (taken.count(engine[j]))
      throw ValueError(core::pyformat(msg::kEngineNameTaken, own[j], engine[j], engine[j]));
    // Reading from rows keeps j valid while out gains columns.
    out.set_column(engine[j], rows.column(j));
  }
  return out;
}

}  // namespace vennelcore::interpretation
