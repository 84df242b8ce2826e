/*
 * Renders a Table as a psql box, a Markdown pipe table or column-oriented JSON. Both text
 * renderers work a column at a time: they classify its cells, turn them into text, pad fractions
 * so the points line up, and measure the width, and only then assemble lines. They differ in what
 * counts as numeric: the box looks at the type of the value, the pipe layout also at whether a
 * text reads as a number. The renderers index each row by column position, so every row needs at
 * least as many cells as there are columns, which add_row ensures.
 */
#include "vennelcore/report/tables/table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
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

std::string table_cell_text(const Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.as_string();
  if (v.is_double()) return pyformat("%g", v);
  return py_str(v);
}

// Counts UTF-8 sequences, not bytes, so an accented letter of two bytes takes one place. The step
// is at least 1, so the loop ends even if the sequence length comes back as 0.
std::size_t text_width(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += std::max<std::size_t>(1, core::utf8_sequence_length(s, i))) ++n;
  return n;
}

std::string pad(const std::string& s, std::size_t width, bool right) {
  const std::size_t w = text_width(s);
  // A text that already fills the width is returned whole; this check also keeps the unsigned
  // subtraction below from wrapping.
  if (w >= width) return s;
  const std::string fill(width - w, ' ');
  return right ? fill + s : s + fill;
}

// Digits after the decimal point (or the exponent mark) of a number's text;
// -1 for a whole number or a text without either.
int after_point(const std::string& s) {
  // The min turns "not found" into the text's size, so an empty text falls through to -1. Worked
  // cases: "-12" gives -1, "1.25" gives 2, and "1e-05" has no point and counts the 3 characters
  // after the e.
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
  // The -1 of a whole number makes room for the point too: beside "1.25", the text "3" gets 2 -
  // (-1) = 3 blanks, one for the point and two for the digits.
  for (auto& r : text) r[j] += std::string(static_cast<std::size_t>(most - after_point(r[j])), ' ');
}

Value json_cell(const Value& v) {
  if (v.is_double()) {
    const double d = v.as_double();
    // JSON has no NaN or infinity, so both become null before the rounding.
    if (std::isnan(d) || std::isinf(d)) return Value();
    return Value(std::round(d * 1e10) / 1e10);
  }
  if (v.is_sequence()) {
    Value::List l;
    // Lists are converted element by element, so reals nested at any depth get the same rounding
    // and null rule.
    for (const auto& x : v.as_sequence()) l.push_back(json_cell(x));
    return Value::list(std::move(l));
  }
  return v;
}

// ---- the pipe layout -----------------------------------------------------

// Cell kinds from the least to the most general; a column takes the most
// general kind among its cells, missing cells counting for nothing.
enum class CellKind { none, boolean, integer, real, text };

bool is_py_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view py_strip(std::string_view s) {
  while (!s.empty() && is_py_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_py_space(s.back())) s.remove_suffix(1);
  return s;
}

// Digits with single underscores between them, as int() and float() read them.
std::size_t scan_digits(std::string_view s, std::size_t i) {
  // The result is a length that includes underscores, not a count of digits: "1_000" gives 5,
  // "1__0" stops after 1, and "_1" gives 0.
  const std::size_t start = i;
  while (i < s.size()) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++i;
    } else if (s[i] == '_' && i > start && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      ++i;
    } else {
      break;
    }
  }
  return i - start;
}

// Python's int(text) would succeed.
bool reads_as_int(std::string_view s) {
  s = py_strip(s);
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const std::size_t n = scan_digits(s, i);
  // The digits must reach the end of the stripped text, so "12a" and "1.0" fail, and a lone sign
  // fails on n > 0.
  return n > 0 && i + n == s.size();
}

// The word must be given in lower case, as only s is folded. The cast to unsigned char is needed
// because tolower is undefined for negative values.
bool equals_lower(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

// Python's float(text) would succeed.
bool reads_as_float(std::string_view s) {
  s = py_strip(s);
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  const std::string_view body = s.substr(i);
  if (equals_lower(body, "inf") || equals_lower(body, "infinity") || equals_lower(body, "nan")) return true;
  const std::size_t whole = scan_digits(s, i);
  i += whole;
  std::size_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    frac = scan_digits(s, i + 1);
    i += 1 + frac;
  }
  // One side of the point may be empty but not both: "1." and ".5" pass, "." does not.
  if (whole + frac == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t e = scan_digits(s, i);
    // An exponent mark needs digits after it, so "1e" and "1e+" are rejected.
    if (e == 0) return false;
    i += e;
  }
  return i == s.size();
}

// A text counts as a number when float() reads it, except that the
// non-finite words count only as exactly "inf", "-inf" or "nan" (any case).
bool text_is_number(std::string_view s) {
  if (!reads_as_float(s)) return false;
  const std::string_view t = py_strip(s);
  const std::string_view body = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? t.substr(1) : t;
  if (equals_lower(body, "inf") || equals_lower(body, "infinity") || equals_lower(body, "nan")) {
    // Lowers the unstripped text, so "+inf", "infinity" and " nan" with its blank are all refused
    // here although float() reads them.
    std::string lower(s);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "inf" || lower == "-inf" || lower == "nan";
  }
  return true;
}

CellKind cell_kind(const Value& v) {
  if (v.is_null()) return CellKind::none;
  if (v.is_bool()) return CellKind::boolean;
  if (v.is_int()) return CellKind::integer;
  if (v.is_double()) return CellKind::real;
  if (v.is_string()) {
    const std::string& s = v.as_string();
    if (s == "True" || s == "False") return CellKind::boolean;
    // The integer test must come before the number test, because a whole number also passes the
    // latter and would make the column real.
    if (reads_as_int(s)) return CellKind::integer;
    if (text_is_number(s)) return CellKind::real;
  }
  return CellKind::text;
}

double text_to_double(std::string_view s) {
  std::string clean;
  for (char c : py_strip(s))
    if (c != '_') clean += c;
  return std::strtod(clean.c_str(), nullptr);
}

std::string pipe_cell(const Value& v, CellKind column) {
  if (v.is_null()) return "";
  // The kind of the whole column decides the format, so a whole number 2 in a real column is
  // written "2.000", while in an integer column it stays "2".
  if (column == CellKind::real) {
    const double d = v.is_string() ? text_to_double(v.as_string()) : v.as_double();
    return core::format_fixed(d, 3);
  }
  return py_str(v);
}

// Digits after the point of a numeric text, -1 for whole numbers and for
// texts that are not numbers (such as a grouped "1,234.500").
int pipe_after_point(const std::string& s) {
  if (!text_is_number(s) || reads_as_int(s)) return -1;
  std::size_t pos = s.rfind('.');
  if (pos == std::string::npos) pos = s.find_last_of("eE");
  return pos == std::string::npos ? -1 : static_cast<int>(s.size() - pos - 1);
}

}  // namespace

std::string render_pipe(const Table& t) {
  const std::size_t n = t.columns.size();
  if (n == 0 && t.rows.empty()) return "";
  std::vector<std::vector<std::string>> text(t.rows.size(), std::vector<std::string>(n));
  std::vector<std::size_t> width(n);
  std::vector<bool> numeric(n, false);
  for (std::size_t j = 0; j < n; ++j) {
    // Starting at boolean means a column of missing cells ends up non-numeric and left-aligned.
    // The max relies on the declaration order of CellKind.
    CellKind kind = CellKind::boolean;
    for (const auto& r : t.rows) kind = std::max(kind, cell_kind(r[j]));
    numeric[j] = !t.rows.empty() && (kind == CellKind::integer || kind == CellKind::real);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      std::string s = pipe_cell(t.rows[i][j], kind);
      if (!numeric[j]) s = std::string(py_strip(s));
      text[i][j] = std::move(s);
    }
    if (numeric[j]) {
      int most = -1;
      for (const auto& r : text) most = std::max(most, pipe_after_point(r[j]));
      for (auto& r : text) r[j] += std::string(static_cast<std::size_t>(most - pipe_after_point(r[j])), ' ');
    }
    // The width starts from the header plus two, so even the widest header keeps two blanks of
    // slack.
    width[j] = text_width(t.columns[j]) + 2;
    for (const auto& r : text) width[j] = std::max(width[j], text_width(r[j]));
  }
  auto line = [&](auto cell) {
    std::string s = "|";
    for (std::size_t j = 0; j < n; ++j) {
      s += ' ';
      s += pad(cell(j), width[j], numeric[j]);
      s += " |";
    }
    while (!s.empty() && is_py_space(s.back())) s.pop_back();
    return s;
  };
  std::string out = line([&](std::size_t j) { return t.columns[j]; }) + "\n|";
  for (std::size_t j = 0; j < n; ++j) {
    // Without rows the columns have no alignment, and the line no colons.
    const std::string dashes(width[j] + 1, '-');
    const std::string segment = t.rows.empty() ? dashes + "-" : numeric[j] ? dashes + ":" : ":" + dashes;
    out += segment + (j + 1 < n ? "|" : "");
  }
  out += "|";
  for (const auto& r : text) {
    out += '\n';
    out += line([&](std::size_t j) { return r[j]; });
  }
  return out;
}

void Table::add_row(std::vector<Value> row) {
  // Short rows are filled with missing cells and long ones cut, which keeps rows as wide as the
  // header. Columns must therefore be set before rows are added.
  row.resize(columns.size());
  rows.push_back(std::move(row));
}

void Table::insert_index() {
  // Calling this twice leaves two columns named "index", which sidecar_json then rejects as
  // repeated.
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
  // The position is taken before the erase, which invalidates the iterator, and is then used to
  // remove the same cell from each row.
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
      // Blank cells do not vote on the alignment, so a column of numbers with gaps stays
      // right-aligned; one with nothing but blanks is set left below.
      if (r[j].is_null() || (r[j].is_string() && r[j].as_string().empty())) continue;
      any = true;
      if (!is_numeric(r[j])) right[j] = false;
    }
    if (!any) right[j] = false;
    for (std::size_t i = 0; i < t.rows.size(); ++i) text[i][j] = table_cell_text(t.rows[i][j]);
    // Must run before the width is measured, since it lengthens the texts.
    if (right[j]) align_decimals(text, j);
    width[j] = text_width(t.columns[j]) + 2;
    for (const auto& r : text) width[j] = std::max(width[j], text_width(r[j]));
  }
  auto rule = [&](char edge) {
    std::string s(1, edge);
    // Each stretch is two dashes wider than the column, covering the blanks that line puts around
    // a cell.
    for (std::size_t j = 0; j < n; ++j)
      s += std::string(width[j] + 2, '-') + (j + 1 < n ? "+" : std::string(1, edge));
    return s;
  };
  auto line = [&](auto cell) {
    std::string s = "|";
    for (std::size_t j = 0; j < n; ++j) {
      s += ' ';
      s += pad(cell(j), width[j], right[j]);
      s += " |";
    }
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
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  };
  if (repeats(t.columns)) throw ValueError(std::string(msg::kColumnsRepeat));
  if (repeats(t.row_keys)) throw ValueError(std::string(msg::kRowKeysRepeat));
  ValueMap doc;
  for (std::size_t j = 0; j < t.columns.size(); ++j) {
    ValueMap col;
    for (std::size_t i = 0; i < t.rows.size(); ++i)
      col.set(i < t.row_keys.size() ? t.row_keys[i] : std::to_string(i), json_cell(t.rows[i][j]));
    doc.set(t.columns[j], Value::dict(std::move(col)));
  }
  core::JsonDumpOptions o;
  o.indent = 4;
  return core::py_json_dumps(Value::dict(std::move(doc)), o);
}

std::string score_pm(double score, double sd) {
  // Five significant digits, not decimals: 0.123456 and 0.01 give "0.12346 +/- 0.01".
  return pyformat("%.5g +/- %.5g", Value(score), Value(sd));
}

}  // namespace vennelcore::report
