#pragma once
// Every table of the experiment report passes through `format_table`: for
// the Markdown report it becomes one pipe-table text, for the DOCX report a
// map of column labels and rows, and for any other output type the frame
// comes back as it is (as an object holding the ReportTable).

#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

// "md": markdown_table; "docx": docx_table; anything else: the frame.
Value format_table(const ReportTable& df, std::string_view output_type);

// Underscores escaped and line feeds made blanks in text cells, underscores
// escaped in the titles, int64 columns written "{:,}", then the pipe layout
// with ",.3f" for real numbers.
std::string markdown_table(const ReportTable& df);

// {"col_labels": titles, "tbl_contents": [{"cols": row}, ...]}: int64 cells
// as "{:,}" texts, float64 cells rounded to 4 places as NumPy rounds, every
// other cell unchanged.
Value docx_table(const ReportTable& df);

// The frame itself as a Value, what `format_table` gives for other types.
Value frame_value(const ReportTable& df);

}  // namespace vennelcore::report
