/*
 * Converts a report frame into the form its output type needs. format_table picks the path:
 * Markdown builds a display table cell by cell and hands it to render_pipe, DOCX builds nested
 * maps for a template, and other types get the frame wrapped as a value. Integer formatting
 * follows the column's type, not the single cell's.
 */
#include "vennelcore/report/tables/format_table.h"

#include <memory>

#include "vennelcore/core/numformat.h"
#include "vennelcore/report/tables/table.h"

namespace vennelcore::report {

namespace {

// Left to right, replacements never rescanned; built in a new string
// (GCC 12 flags the in-place replace with a -Wrestrict false positive).
std::string format_replace_all(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  // Marks the end of the last match, so the added text is not searched again; "_" becoming "\_"
  // would otherwise match without end. The searched text must not be empty, or this position would
  // stop advancing.
  std::size_t start = 0;
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, start)) {
    out.append(s, start, pos - start);
    out += to;
    start = pos + from.size();
  }
  out.append(s, start);
  return out;
}

std::string escape_underscores(const std::string& s) {
  return format_replace_all(s, "_", "\\_");
}

}  // namespace

Value frame_value(const ReportTable& df) {
  // Copies the frame, so the value does not depend on the caller's table staying alive.
  return Value(std::static_pointer_cast<core::ValueObject>(std::make_shared<ReportTable>(df)));
}

std::string markdown_table(const ReportTable& df) {
  Table t;
  for (const auto& name : df.names()) t.columns.push_back(escape_underscores(name));
  for (std::size_t i = 0; i < df.num_rows(); ++i) {
    std::vector<Value> row;
    for (std::size_t j = 0; j < df.num_columns(); ++j) {
      const Value& v = df.cell(i, j);
      if (df.dtype(j) == Dtype::int64) {
        // 1234567 becomes the text "1,234,567". The test comes first, so every cell of an int64
        // column is read as an integer.
        row.emplace_back(core::format_thousands(v.as_int()));
      } else if (v.is_string()) {
        row.emplace_back(format_replace_all(escape_underscores(v.as_string()), "\n", " "));
      } else {
        // Real numbers stay numbers here, because the pipe layout formats them later.
        row.push_back(v);
      }
    }
    t.rows.push_back(std::move(row));
  }
  return render_pipe(t);
}

Value docx_table(const ReportTable& df) {
  Value::List labels, contents;
  for (const auto& name : df.names()) labels.emplace_back(name);
  for (std::size_t i = 0; i < df.num_rows(); ++i) {
    Value::List row;
    for (std::size_t j = 0; j < df.num_columns(); ++j) {
      const Value& v = df.cell(i, j);
      if (df.dtype(j) == Dtype::int64) {
        row.emplace_back(core::format_thousands(v.as_int()));
      } else if (df.dtype(j) == Dtype::float64) {
        row.emplace_back(core::numpy_round(v.as_double(), 4));
      } else {
        row.push_back(v);
      }
    }
    // Each row is wrapped in its own map, so a template can loop over the rows and then over
    // "cols".
    contents.push_back(Value::dict({{Value("cols"), Value::list(std::move(row))}}));
  }
  return Value::dict({{Value("col_labels"), Value::list(std::move(labels))},
                      {Value("tbl_contents"), Value::list(std::move(contents))}});
}

Value format_table(const ReportTable& df, std::string_view output_type) {
  if (output_type == "md") return Value(markdown_table(df));
  if (output_type == "docx") return docx_table(df);
  return frame_value(df);
}

}  // namespace vennelcore::report
