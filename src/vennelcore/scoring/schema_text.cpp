/*
 * Lays out rows of text as an aligned table of comment lines. `pretty_print_schema` makes three
 * cells per column, and `pretty_print_table` first cleans and measures all cells, then has
 * `table_line` pad them. Widths are taken after cleaning and in code points, the same measure the
 * padding uses. The text has no line break at its end.
 */
#include "vennelcore/scoring/schema_text.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::scoring {

namespace {

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx): "é" is two bytes but counts
// as 1.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string table_line(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line = "# ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += "   ";
    line += cells[i];
    // The subtraction is unsigned, so a width below the cell's length would wrap to a huge count;
    // the maximum taken in `pretty_print_table` rules that out.
    line.append(widths[i] - code_points(cells[i]), ' ');
  }
  return line;
}

}  // namespace

std::string comment_text(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string pretty_print_table(const std::vector<std::string>& header,
                               const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> head;
  std::vector<std::size_t> widths;
  for (const auto& h : header) {
    head.push_back(comment_text(h));
    widths.push_back(code_points(head.back()));
  }
  std::vector<std::vector<std::string>> body;
  for (const auto& row : rows) {
    // Must come before the loop below, where a longer row would index past the end of `widths`.
    if (row.size() != header.size())
      throw ValueError("table row of " + std::to_string(row.size()) + " cells under a header of " +
                       std::to_string(header.size()));
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size(); ++i) {
      cells.push_back(comment_text(row[i]));
      widths[i] = std::max(widths[i], code_points(cells.back()));
    }
    body.push_back(std::move(cells));
  }
  // For three columns, 6 is the two gaps of three blanks: widths 4, 4 and 5 give 19 dashes, as
  // long as "Name   Type   Range".
  std::size_t total = 6;
  for (std::size_t w : widths) total += w;
  const std::string rule = "# " + std::string(total, '-');
  std::string out = rule + "\n" + table_line(head, widths) + "\n" + rule;
  for (const auto& cells : body) out += "\n" + table_line(cells, widths);
  return out + "\n" + rule;
}

std::string describe_column(const SchemaColumn& c) {
  if (c.dtype == "bool" || c.dtype == "object") return "-";
  std::string out = "[" + core::py_str(c.min) + ", " + core::py_str(c.max) + "]";
  if (c.has_na) out += " or None";
  return out;
}

std::string pretty_print_schema(const std::vector<SchemaColumn>& columns) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& c : columns) rows.push_back({c.name, c.dtype, describe_column(c)});
  return pretty_print_table({"Name", "Type", "Range"}, rows);
}

}  // namespace vennelcore::scoring
