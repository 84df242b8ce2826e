#pragma once
// Reading a column as date-times with one format fixed at fit, shared by the
// date-part and the date-polar features. Text and numeric columns (20180101)
// alike are read through their text form; empty texts, "None" and missing
// values are missing stamps, and a date-time column is taken as it is.
#include <optional>
#include <string>

#include "framekit/frame/column.h"
#include "vennelcore/transformers/dates/date_parts.h"

namespace vennelcore::transformers {

// The first of "%Y%m%d" and "%Y%m%d%H%M" that reads at least one value of
// the column; none when neither does.
std::optional<std::string> probe_date_format(const framekit::Column& col);
// The format the detector finds in the column's distinct values; none for a
// column without values or one the detector cannot place.
std::optional<std::string> detect_date_format(const framekit::Column& col);

// The stamps of the column `name`: read with `format` when there is one, and
// by inference where the format does not read the values. A value neither
// reads is a ValueError naming the column, the value and the format.
// `strict`: a text column is read with `format` alone, and a value it does
// not read is the parser's ValueError, naming the column.
Stamps read_date_column(const std::string& name, const framekit::Column& col,
                        const std::optional<std::string>& format, bool strict = false);

}  // namespace vennelcore::transformers
