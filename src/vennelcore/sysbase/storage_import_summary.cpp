/*
 * Logs what a freshly loaded frame looks like: one message with its shape, then one message
 * holding a list with a line per column. Each column line joins the number, name and type with
 * sample values that array_text renders in NumPy style. The row count decides whether a column is
 * shown whole or as its first and last rows, and the heading and the column lines must use the
 * same test.
 */
#include "vennelcore/sysbase/storage_import_summary.h"

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::sysbase {

namespace {

constexpr size_t kSummaryRows = 5;

std::string shape_text(const framekit::Frame& f) { return fmt::format("({}, {})", f.nrows(), f.ncols()); }

// NumPy prints whole floats as "2." and others in their shortest form.
std::string float_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = py_repr(Value(d));
  // Turns "2.0" into "2." and leaves texts such as "2.5" or "1e+20" alone.
  if (s.size() > 2 && s.ends_with(".0")) s.pop_back();
  return s;
}

}  // namespace

// The caller must keep start + count within the column, as no bound is checked here; a count of 0
// gives "[]".
std::string array_text(const framekit::Column& column, size_t start, size_t count) {
  // pandas holds an int column with missing values as floats, and a bool
  // column with missing values as objects.
  bool has_na = false;
  for (size_t i = start; i < start + count; ++i) has_na = has_na || column.is_na(i);
  std::string out = "[";
  for (size_t i = start; i < start + count; ++i) {
    if (i > start) out += " ";
    const framekit::Scalar v = column.get(i);
    switch (column.ltype()) {
      case framekit::LType::bool_:
        out += v.is_na() ? "None" : (v.as_bool() ? "True" : "False");
        break;
      case framekit::LType::int_:
        // One missing value changes how its neighbours print: 1, 2 and a missing value give "[1.
        // 2. nan]", while 1 and 2 alone give "[1 2]".
        out += v.is_na() ? "nan" : (has_na ? float_text(static_cast<double>(v.as_int())) : std::to_string(v.as_int()));
        break;
      case framekit::LType::real:
        out += float_text(v.as_double());
        break;
      case framekit::LType::str:
        out += v.is_na() ? "None" : py_repr(Value(v.as_string()));
        break;
      default:
        out += v.is_na() ? "NaT" : v.to_string();
        break;
    }
  }
  return out + "]";
}

void log_load_summary(const LoggerArg& logger, const framekit::Frame& frame) {
  Value::List lines;
  const size_t n = frame.nrows();
  // With 11 rows the samples are rows 0 to 4 and 6 to 10, leaving out row 5; with 10 rows all are
  // printed. The test also keeps n - kSummaryRows from wrapping below zero and the two samples
  // from overlapping.
  if (n > 2 * kSummaryRows) {
    loggerdata(logger, fmt::format("Data of size {} loaded successfully. Original features (values of first and last "
                                   "{} rows):",
                                   shape_text(frame), kSummaryRows));
  } else {
    loggerdata(logger, fmt::format("Data of size {} loaded successfully. Original features:", shape_text(frame)));
  }
  for (size_t i = 0; i < frame.ncols(); ++i) {
    const framekit::Column& c = frame.columns()[i];
    const std::string type(framekit::ltype_name(c.ltype()));
    if (n > 2 * kSummaryRows) {
      lines.emplace_back(fmt::format("  Feature {}: {} {} {} ... {}", i + 1, frame.names()[i], type,
                                     array_text(c, 0, kSummaryRows), array_text(c, n - kSummaryRows, kSummaryRows)));
    } else {
      lines.emplace_back(fmt::format("  Feature {}: {} {} {}", i + 1, frame.names()[i], type, array_text(c, 0, n)));
    }
  }
  loggerdata(logger, Value::list(std::move(lines)));
}

}  // namespace vennelcore::sysbase
