/*
 * Refuses input values and column names that a scorer could not read unambiguously, by throwing a
 * ValueError at the first one found. check_numeric_inputs walks the schema's columns and then the
 * rows of each, parsing text cells with number_of and testing the range with beyond_float32.
 * check_repeated_inputs works on names alone and needs no frame. Neither changes its input or
 * keeps state between calls.
 */
#include "vennelcore/scoring/numeric_inputs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/messages.h"

namespace vennelcore::scoring {

namespace {

// rfind with position 0 is a prefix test, so 'int64', 'uint8' and 'float32' all match whatever
// their width.
bool numeric_dtype(const std::string& dtype) {
  return dtype.rfind("int", 0) == 0 || dtype.rfind("uint", 0) == 0 || dtype.rfind("float", 0) == 0;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

std::string lowered(std::string_view t) {
  std::string out(t);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The number a text names, as a number's text is read (a sign, digits,
// an exponent, "inf"); nullopt for any other text.
std::optional<double> number_of(std::string_view t) {
  std::string_view s = t;
  // std::from_chars accepts a leading minus but no plus, so '+5' would be refused without this
  // step.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: '12abc' stops after two characters and is no number. The
  // empty test is needed because an empty text also ends where it starts.
  if (end != s.data() + s.size() || s.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of the range of a double: infinite, or a value too small to hold.
    const std::string l = lowered(s);
    // from_chars leaves v untouched when out of range, so the result is derived from the text.
    // '1e-400' has a minus after its 'e' and gives 0; '-1e400' has none there and gives negative
    // infinity.
    const auto e = l.find('e');
    return e != std::string::npos && l.find('-', e) != std::string::npos ? 0.0
                                                                           : (s.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Compares in double, before any narrowing. NaN and infinity pass, and so does any value of a
// float64 column.
bool beyond_float32(const std::string& dtype, double v) {
  return dtype == "float32" && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max();
}

}  // namespace

void check_numeric_inputs(const std::vector<SchemaColumn>& inputs, const framekit::Frame& X,
                          const std::vector<std::string>& missing_values) {
  const std::set<std::string> markers(missing_values.begin(), missing_values.end());
  for (const SchemaColumn& c : inputs) {
    // A schema column absent from the frame is skipped here, not reported.
    if (!numeric_dtype(c.dtype) || !X.has_column(c.raw_name)) continue;
    const framekit::Column& col = X.column(c.raw_name);
    const bool text = framekit::is_string(col.stype());
    // Columns stored as neither text nor floating point are passed over without reading a cell.
    if (!text && !framekit::is_float(col.stype())) continue;
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      const auto row = Value(static_cast<std::int64_t>(i));
      if (!text) {
        const double v = col.get(i).as_double();
        if (beyond_float32(c.dtype, v))
          throw ValueError(core::pyformat(kNumberBeyondFloat32, {Value(c.raw_name), Value(v), row}));
        continue;
      }
      const std::string_view t = trimmed(col.str(i));
      const std::string l = lowered(t);
      // Markers are compared case-sensitively, both as written and trimmed, so ' NA ' matches the
      // marker 'NA'; the nan spellings match in any case.
      if (t.empty() || markers.contains(std::string(col.str(i))) || markers.contains(std::string(t)) || l == "nan" ||
          l == "+nan" || l == "-nan")
        continue;
      const auto v = number_of(l);
      if (!v) throw ValueError(core::pyformat(kTextInNumericInput, {Value(c.raw_name), Value(std::string(col.str(i))), row}));
      if (beyond_float32(c.dtype, *v))
        throw ValueError(core::pyformat(kNumberBeyondFloat32, {Value(c.raw_name), Value(*v), row}));
    }
  }
}

void check_repeated_inputs(const std::vector<SchemaColumn>& inputs, const std::vector<std::string>& names) {
  const auto count = [&](const std::string& key) { return std::count(names.begin(), names.end(), key); };
  for (const SchemaColumn& c : inputs) {
    for (const std::string* key : {&c.raw_name, &c.name})
      if (count(*key) > 1) throw ValueError(core::pyformat(kRepeatedInput, Value(*key)));
    // Equal raw and training names are excluded first, or a single such column would count as its
    // own duplicate.
    if (c.raw_name != c.name && count(c.raw_name) && count(c.name))
      throw ValueError(core::pyformat(kInputUnderBothNames, {Value(c.raw_name), Value(c.raw_name), Value(c.name)}));
  }
}

}  // namespace vennelcore::scoring
