/*
 * Checks scored date columns against the format recorded in the schema, cell by cell, and throws
 * at the first text that does not parse. Columns without a recorded format or absent from the
 * frame are passed over.
 */
#include "vennelcore/scoring/date_inputs.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::scoring {

void check_date_inputs(const std::vector<SchemaColumn>& inputs, const framekit::Frame& X,
                       const std::vector<std::string>& missing_values) {
  for (const SchemaColumn& c : inputs) {
    if (!c.datetime_format || !X.has_column(c.raw_name)) continue;
    const framekit::Column& col = X.column(c.raw_name);
    if (col.stype() == framekit::SType::time64) continue;  // date-times already
    const bool text = framekit::is_string(col.stype());
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      // A number read from the scored text is checked as that text.
      const std::string t = text ? std::string(col.str(i)) : col.get(i).to_string();
      // The markers for a missing value are compared as exact text and must be tested before
      // parsing, or a marker such as "None" would be refused as a malformed date.
      if (t.empty() || t == "None" || std::find(missing_values.begin(), missing_values.end(), t) != missing_values.end())
        continue;
      if (!utils::parse_datetime(t, *c.datetime_format))
        throw ValueError(core::pyformat(kDateInputMismatch, {Value(c.raw_name), Value(t), Value(*c.datetime_format)}));
    }
  }
}

}  // namespace vennelcore::scoring
