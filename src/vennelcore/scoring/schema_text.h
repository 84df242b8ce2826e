#pragma once
// The input-column table that heads the package's example scripts, every
// line a "# " comment:
//
//   # -------------------------------
//   # Name    Type      Range
//   # -------------------------------
//   # age     float64   [18.0, 90.0] or None
//   # city    object    -
//   # -------------------------------
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

// A name as it may stand in a comment of generated code: each carriage
// return and line feed one blank, so the comment ends with its line.
std::string comment_text(std::string_view name);

// Cells left-aligned and padded to their column's widest cell (code points),
// three blanks between cells, each line after "# "; the rule holds the sum
// of the widths plus 6 dashes. Lines: rule, header, rule, rows, rule.
// ValueError for a row of another length than the header.
std::string pretty_print_table(const std::vector<std::string>& header,
                               const std::vector<std::vector<std::string>>& rows);

// "-" for "bool" and "object" columns, else "[min, max]" with " or None"
// when the column held missing values.
std::string describe_column(const SchemaColumn& c);

std::string pretty_print_schema(const std::vector<SchemaColumn>& columns);

}  // namespace vennelcore::scoring
