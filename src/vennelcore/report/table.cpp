/*
 * Lays a table out as framed plain text and as JSON keyed by column and row. Each column is
 * measured and aligned as a whole before a line is written, since borders, titles and cells share
 * its width. Both outputs index every row by column position, so rows need as many cells as there
 * are columns, which add_row sees to.
 */
#include "vennelcore/report/table.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/report/messages.h"

namespace vennelcore::report {

namespace {

bool is_numeric(const Value& v) {
  return v.is_int() || v.is_double();
}

std::string cell_text(const Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.as_string();
  // "%g" keeps six significant digits, so 0.123456789 shows as 0.123457.
  if (v.is_double()) return pyformat("%g", v);
  return py_str(v);
}

std::size_t text_width(const std::string& s) {
  std::size_t n = 0;
  // Counts UTF-8 sequences, not bytes, so accented letters keep the borders straight. The minimum
  // step of 1 keeps the loop moving if a sequence length of 0 comes back.
  for (std::size_t i = 0; i < s.size(); i += std::max<std::size_t>(1, core::utf8_sequence_length(s, i))) ++n;
  return n;
}

std::string pad(const std::string& s, std::size_t width, bool right) {
  const std::size_t w = text_width(s);
  if (w >= width) return s;
  const std::string fill(width - w, ' ');
  return right ? fill + s : s + fill;
}

// Digits after the decimal point (or the exponent mark) of a number's text;
// -1 for a whole number or a text without either.
int after_point(const std::string& s) {
  // "12" gives -1, "1.25" gives 2 and "1e-05" gives 3, the characters after the "e". The min
  // covers an empty text, where the search finds nothing.
  const std::size_t digits = std::min(s.find_first_not_of("+-"), s.size());
  if (digits < s.size() && s.find_first_not_of("0123456789", digits) == std::string::npos) return -1;
  std::size_t pos = s.rfind('.');
  if (pos == std::string::npos) pos = s.find_last_of("eE");
  return pos == std::string::npos ? -1 : static_cast<int>(s.size() - pos - 1);
}

// A numeric column lines its cells up on the decimal point: each is padded
// on the right to the longest fraction of the column.
void align_decimals(std::vector<std::vector<std::string>>& text, std::size_t j) {
  int most = -1;
  for (const auto& r : text) most = std::max(most, after_point(r[j]));
  // With "1.25" and "3" the longest is 2, so "3" gets 2 - (-1) = 3 blanks: the -1 makes room for
  // the point too. The difference is never negative, as most is the column's maximum.
  for (auto& r : text) r[j] += std::string(static_cast<std::size_t>(most - after_point(r[j])), ' ');
}

Value json_cell(const Value& v) {
  if (v.is_double()) {
    const double d = v.as_double();
    // JSON has no NaN or infinity, so both become null.
    if (std::isnan(d) || std::isinf(d)) return Value();
    // Rounds to ten decimal places: 0.12345678901234 becomes 0.123456789.
    return Value(std::round(d * 1e10) / 1e10);
  }
  if (v.is_sequence()) {
    Value::List l;
    for (const auto& x : v.as_sequence()) l.push_back(json_cell(x));
    return Value::list(std::move(l));
  }
  return v;
}

}  // namespace

void Table::add_row(std::vector<Value> row) {
  // Short rows are filled with nulls and long ones cut, so the columns must be set before rows are
  // added.
  row.resize(columns.size());
  rows.push_back(std::move(row));
}

void Table::insert_index() {
  columns.insert(columns.begin(), "index");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<Value> row;
    row.reserve(rows[i].size() + 1);
    row.emplace_back(static_cast<std::int64_t>(i));
    std::move(rows[i].begin(), rows[i].end(), std::back_inserter(row));
    rows[i] = std::move(row);
  }
}

void Table::drop(const std::string& column) {
  const auto it = std::find(columns.begin(), columns.end(), column);
  if (it == columns.end()) return;
  // The position is taken before the erase, which invalidates the iterator; the same position is
  // then removed from each row.
  const auto j = static_cast<std::size_t>(it - columns.begin());
  columns.erase(it);
  for (auto& r : rows) r.erase(r.begin() + static_cast<std::ptrdiff_t>(j));
}

std::string render_psql(const Table& t) {
  const std::size_t n = t.columns.size();
  std::vector<std::vector<std::string>> text(t.rows.size(), std::vector<std::string>(n));
  std::vector<std::size_t> width(n);
  std::vector<bool> right(n, true);
  for (std::size_t j = 0; j < n; ++j) {
    bool any = false;
    for (const auto& r : t.rows) {
      // Empty cells have no say in the alignment: a column is right-aligned when its filled cells
      // are all numbers, and left-aligned when it has none.
      if (r[j].is_null() || (r[j].is_string() && r[j].as_string().empty())) continue;
      any = true;
      if (!is_numeric(r[j])) right[j] = false;
    }
    if (!any) right[j] = false;
    for (std::size_t i = 0; i < t.rows.size(); ++i) text[i][j] = cell_text(t.rows[i][j]);
    // Must come before the widths are measured, because it lengthens the cells.
    if (right[j]) align_decimals(text, j);
    // A title reserves two extra places: "score" makes the column at least 7 wide, and its rule 9
    // dashes with the blank on either side.
    width[j] = text_width(t.columns[j]) + 2;
    for (const auto& r : text) width[j] = std::max(width[j], text_width(r[j]));
  }
  auto rule = [&](char edge) {
    std::string s(1, edge);
    for (std::size_t j = 0; j < n; ++j)
      s += std::string(width[j] + 2, '-') + (j + 1 < n ? "+" : std::string(1, edge));
    return s;
  };
  auto line = [&](auto cell) {
    std::string s = "|";
    for (std::size_t j = 0; j < n; ++j) s += " " + pad(cell(j), width[j], right[j]) + " |";
    return s;
  };
  std::string out = rule('+') + "\n";
  out += line([&](std::size_t j) { return t.columns[j]; }) + "\n";
  out += rule('|') + "\n";
  for (const auto& r : text) out += line([&](std::size_t j) { return r[j]; }) + "\n";
  out += rule('+');
  return out;
}

std::string sidecar_json(const Table& t) {
  // Rows nest inside columns by key, so neither may repeat.
  const auto repeats = [](std::vector<std::string> keys) {
    // Sorting brings equal keys together; the lambda takes its list by value, so the table's own
    // order stays.
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  };
  if (repeats(t.columns)) throw ValueError(std::string(msg::kColumnsRepeat));
  if (repeats(t.row_keys)) throw ValueError(std::string(msg::kRowKeysRepeat));
  ValueMap doc;
  for (std::size_t j = 0; j < t.columns.size(); ++j) {
    ValueMap col;
    // Rows beyond the given keys use their position: one key "a" and three rows give "a", "1",
    // "2".
    for (std::size_t i = 0; i < t.rows.size(); ++i)
      col.set(i < t.row_keys.size() ? t.row_keys[i] : std::to_string(i), json_cell(t.rows[i][j]));
    doc.set(t.columns[j], Value::dict(std::move(col)));
  }
  core::JsonDumpOptions o;
  o.indent = 4;
  return core::py_json_dumps(Value::dict(std::move(doc)), o);
}

std::string score_pm(double score, double sd) {
  // Five significant digits each: 0.123456 and 0.00123 give "0.12346 +/- 0.00123".
  return pyformat("%.5g +/- %.5g", Value(score), Value(sd));
}

}  // namespace vennelcore::report
