/*
 * Logs a short view of a loaded frame: its shape, then one line per column with its name, type and
 * sample values laid out as NumPy prints arrays. log_load_summary picks the rows and array_text
 * turns a range of one column into words, which bracketed joins and wraps. Floats take two passes
 * in float_words, one to measure the widest parts and one to pad every word to them, so both
 * passes must split a number in the same way.
 */
#include "vennelcore/storage/import_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/shown_text.h"

namespace vennelcore::storage {

namespace {

constexpr size_t kSummaryRows = 5;
// NumPy's print options: 8 fraction digits at most, lines of 75 characters.
constexpr int kPrecision = 8;
constexpr size_t kLineWidth = 75;

std::string shape_text(const framekit::Frame& f) {
  return fmt::format("({}, {})", f.nrows(), f.ncols());
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes: a two-byte "é" counts as
// one.
size_t text_width(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The shortest text that reads back as `x` (as a float32 when `single`).
std::string shortest(double x, bool single, std::chars_format form) {
  // The largest double takes 309 digits in fixed form, so the buffer holds it and the result's
  // error code is not looked at.
  char buf[400];
  const auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(x), form)
                        : std::to_chars(buf, buf + sizeof buf, x, form);
  return std::string(buf, r.ptr);
}

// A float as NumPy prints it before padding: the shortest digits that read
// back, rounded to kPrecision fraction digits, trailing zeros dropped but the
// point kept ("130.", "0.03807591"). Scientific: "1.5e-05".
std::pair<std::string, std::string> positional_parts(double x, bool single) {
  std::string t = shortest(x, single, std::chars_format::fixed);
  auto dot = t.find('.');
  if (dot != std::string::npos && t.size() - dot - 1 > static_cast<size_t>(kPrecision)) {
    // Rounds 0.038075906433423026 to "0.03807591". Stripping zeros stops at the point at the
    // latest, so the digits before it are never touched.
    t = fmt::format("{:.{}f}", x, kPrecision);
    while (t.back() == '0') t.pop_back();
    dot = t.find('.');
  }
  if (dot == std::string::npos) return {t, ""};
  return {t.substr(0, dot), t.substr(dot + 1)};
}

// A number split for padding: 1.5e-05 is held as "1", "5", "-" and "5", the exponent without
// leading zeros.
struct Scientific {
  std::string int_part, frac, exp_sign, exp_digits;
};

Scientific scientific_parts(double x, bool single) {
  std::string t = shortest(x, single, std::chars_format::scientific);
  auto e = t.find('e');
  auto dot = t.find('.');
  const size_t frac_len = dot == std::string::npos || dot > e ? 0 : e - dot - 1;
  if (frac_len > static_cast<size_t>(kPrecision)) {
    t = fmt::format("{:.{}e}", x, kPrecision);
    e = t.find('e');
    // Removes the zeros that rounding left just before the "e": "1.50000000e-05" becomes
    // "1.5e-05". The positions are then looked up again because the text has shrunk.
    size_t m = e;
    while (t[m - 1] == '0') --m;
    t.erase(m, e - m);
    e = t.find('e');
    dot = t.find('.');
  }
  Scientific s;
  const std::string mantissa = t.substr(0, e);
  dot = mantissa.find('.');
  s.int_part = dot == std::string::npos ? mantissa : mantissa.substr(0, dot);
  s.frac = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
  s.exp_sign = t[e + 1] == '-' ? "-" : "+";
  s.exp_digits = t.substr(e + 2);
  while (s.exp_digits.size() > 1 && s.exp_digits.front() == '0') s.exp_digits.erase(0, 1);
  return s;
}

// One format and one width serve all the values. For 0.5, 130 and nan the widest parts are "130"
// and one fraction digit, giving "  0.5", "130. " and "  nan", each five wide. For 1.5e-05 and 2
// the result is "1.5e-05" and "2.0e+00".
std::vector<std::string> float_words(const std::vector<double>& values, bool single) {
  std::vector<double> finite;
  bool neg_inf = false;
  for (double v : values) {
    if (std::isfinite(v)) finite.push_back(v);
    if (std::isinf(v) && v < 0) neg_inf = true;
  }
  bool exp_format = false;
  double max_abs = 0, min_abs = std::numeric_limits<double>::infinity();
  for (double v : finite) {
    // A zero would make the smallest magnitude 0 and force the scientific form on ordinary
    // columns.
    if (v == 0) continue;
    max_abs = std::max(max_abs, std::fabs(v));
    min_abs = std::min(min_abs, std::fabs(v));
  }
  // 0.5 and 400 differ by a factor of 800 and stay positional; 0.5 and 600 differ by 1200 and turn
  // scientific.
  if (max_abs > 0) exp_format = max_abs >= 1e8 || min_abs < 0.0001 || max_abs / min_abs > 1000.;

  size_t pad_left = 0, pad_right = 0, precision = 0, exp_size = 0;
  if (!finite.empty()) {
    for (double v : finite) {
      if (exp_format) {
        const Scientific p = scientific_parts(v, single);
        pad_left = std::max(pad_left, p.int_part.size());
        precision = std::max(precision, p.frac.size());
        exp_size = std::max(exp_size, std::max<size_t>(p.exp_digits.size(), 2));
      } else {
        const auto [i, f] = positional_parts(v, single);
        pad_left = std::max(pad_left, i.size());
        pad_right = std::max(pad_right, f.size());
      }
    }
    // What follows the point: the fraction, the "e", the sign and the exponent digits. For
    // "1.5e-05" that is 2 + 2 + 1 = 5.
    if (exp_format) pad_right = exp_size + 2 + precision;
  }
  if (finite.size() != values.size()) {
    // Widens the left part where nan or inf would not fit. With no finite value the offset is 1,
    // so nan alone needs a left part of 2 and a total width of 3; with -inf present the width
    // becomes 4.
    const size_t offset = pad_right + 1;
    const size_t inf_len = 3 + (neg_inf ? 1 : 0);
    if (3 > offset) pad_left = std::max(pad_left, 3 - offset);
    if (inf_len > offset) pad_left = std::max(pad_left, inf_len - offset);
  }

  std::vector<std::string> words;
  for (double v : values) {
    if (!std::isfinite(v)) {
      const std::string t = std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
      const size_t width = pad_left + pad_right + 1;
      words.push_back(std::string(width > t.size() ? width - t.size() : 0, ' ') + t);
    } else if (exp_format) {
      Scientific p = scientific_parts(v, single);
      // The first pass took the maximum over these same values, so this only ever appends zeros,
      // and the subtraction for the left padding below cannot wrap round.
      p.frac.resize(precision, '0');
      p.exp_digits.insert(0, exp_size > p.exp_digits.size() ? exp_size - p.exp_digits.size() : 0, '0');
      words.push_back(std::string(pad_left - p.int_part.size(), ' ') + p.int_part + "." + p.frac + "e" +
                      p.exp_sign + p.exp_digits);
    } else {
      const auto [i, f] = positional_parts(v, single);
      words.push_back(std::string(pad_left - i.size(), ' ') + i + "." + f +
                      std::string(pad_right - f.size(), ' '));
    }
  }
  return words;
}

// The words in brackets, separated by blanks, wrapped before a word that
// would pass the line width (continuation lines indented by one blank).
std::string bracketed(const std::vector<std::string>& words) {
  std::string out;
  std::string line = " ";
  for (size_t i = 0; i < words.size(); ++i) {
    // One column is kept free for the closing bracket. A line that holds only its indent is never
    // broken, so a word wider than the line stands on a line of its own instead of leaving an
    // empty one.
    if (text_width(line) + text_width(words[i]) > kLineWidth - 1 && line.size() > 1) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
      line = " ";
    }
    line += words[i];
    if (i + 1 < words.size()) line += " ";
  }
  out += line;
  // The bracket takes the place of the first line's indent, which lines up the continuation lines
  // with the first word. No words give "[]".
  return "[" + out.substr(1) + "]";
}

}  // namespace

// A cell or a name longer than 100 characters is shown cut, with "...": the
// summary is a glance at the data, and one cell may be megabytes.
std::string shown_text(std::string_view s) {
  return core::cut_text(s, core::kShownNameChars);
}

std::string array_text(const framekit::Column& column, size_t start, size_t count) {
  // Only the rows in the range decide this; a missing value elsewhere in the column does not
  // change how these are printed.
  bool has_na = false;
  for (size_t i = start; i < start + count; ++i) has_na = has_na || column.is_na(i);
  std::vector<std::string> words;
  switch (column.ltype()) {
    case framekit::LType::bool_:
      // With a missing value pandas holds the column as objects.
      for (size_t i = start; i < start + count; ++i) {
        const framekit::Scalar v = column.get(i);
        if (has_na) {
          words.push_back(v.is_na() ? "None" : (v.as_bool() ? "True" : "False"));
        } else {
          // The blank brings True to the width of False. Columns with a missing value are not
          // aligned, as object arrays print their items as they are.
          words.push_back(v.as_bool() ? " True" : "False");
        }
      }
      break;
    case framekit::LType::int_:
      if (!has_na) {
        size_t width = 0;
        for (size_t i = start; i < start + count; ++i) {
          words.push_back(std::to_string(column.get(i).as_int()));
          width = std::max(width, words.back().size());
        }
        for (auto& w : words) w.insert(0, width - w.size(), ' ');
        break;
      }
      // pandas holds an int column with missing values as float64.
      [[fallthrough]];
    case framekit::LType::real: {
      std::vector<double> values;
      for (size_t i = start; i < start + count; ++i) {
        const framekit::Scalar v = column.get(i);
        // A missing value becomes NaN here, so integers 1, missing, 3 print as "1.", "nan" and
        // "3." padded to one width.
        values.push_back(v.is_na() ? std::numeric_limits<double>::quiet_NaN() : v.as_double());
      }
      words = float_words(values, column.stype() == framekit::SType::float32);
      break;
    }
    case framekit::LType::str:
      for (size_t i = start; i < start + count; ++i) {
        const framekit::Scalar v = column.get(i);
        // Real text is quoted, so a cell holding the word None prints as 'None' and stays distinct
        // from a missing one.
        words.push_back(v.is_na() ? "None" : py_repr(Value(shown_text(v.as_string()))));
      }
      break;
    default:
      for (size_t i = start; i < start + count; ++i) {
        const framekit::Scalar v = column.get(i);
        words.push_back(v.is_na() ? "NaT" : v.to_string());
      }
      break;
  }
  return bracketed(words);
}

void log_load_summary(const logging::LoggerArg& logger, const framekit::Frame& frame) {
  Value::List lines;
  const size_t n = frame.nrows();
  // Up to ten rows are shown whole. From eleven on, the first and last five are shown, so the two
  // ranges never overlap.
  if (n > 2 * kSummaryRows) {
    logging::loggerdata(
        logger,
        fmt::format(
            "Data of size {} loaded successfully. Original features (values of first and last {} rows):",
            shape_text(frame), kSummaryRows));
  } else {
    logging::loggerdata(
        logger, fmt::format("Data of size {} loaded successfully. Original features:", shape_text(frame)));
  }
  for (size_t i = 0; i < frame.ncols(); ++i) {
    const framekit::Column& c = frame.columns()[i];
    const std::string type(framekit::ltype_name(c.ltype()));
    if (n > 2 * kSummaryRows) {
      lines.emplace_back(fmt::format("  Feature {}: {} {} {} ... {}", i + 1, shown_text(frame.names()[i]), type,
                                     array_text(c, 0, kSummaryRows),
                                     array_text(c, n - kSummaryRows, kSummaryRows)));
    } else {
      lines.emplace_back(
          fmt::format("  Feature {}: {} {} {}", i + 1, shown_text(frame.names()[i]), type, array_text(c, 0, n)));
    }
  }
  // The column lines go to the logger as one list value in a single call, after the shape line.
  logging::loggerdata(logger, Value::list(std::move(lines)));
}

}  // namespace vennelcore::storage
