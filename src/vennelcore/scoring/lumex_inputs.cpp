/*
 * Prepares rows of text cells for a scoring pipeline. The constructor reads the schema once and
 * keeps the missing-value markers, both as texts and as numbers, and the numeric columns under the
 * pipeline's names. For each batch, cells() blanks the markers in a copy, builds a frame of texts
 * from it and has the numeric columns checked before the copy is returned.
 */
#include "vennelcore/scoring/lumex_inputs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/scoring/numeric_inputs.h"

namespace vennelcore::scoring {

namespace {

// Tests prefixes, so every width counts: "float32", "int64" and "uint8" are all numeric.
bool numeric_column_dtype(const std::string& dtype) {
  return dtype.starts_with("float") || dtype.starts_with("int") || dtype.starts_with("uint");
}

// The number a whole text (blanks around it allowed) reads as, infinite
// beyond a double's range; none for any other text.
std::optional<double> lumex_number(const std::string& text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const std::string t = text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12abc" ends after "12" and is no
  // number.
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

LumexInputCheck::LumexInputCheck(const std::string& schema_path, const std::vector<std::string>& columns)
    : columns_(columns) {
  const TrainingSchema schema = read_training_schema(schema_path);
  markers_ = schema.missing_values;
  for (const auto& m : markers_)
    if (const auto v = lumex_number(m); v && !std::isnan(*v)) number_markers_.push_back(*v);
  // The pipeline may name a column as the model does, by its sanitised name.
  std::vector<std::string> names;
  for (const auto& c : schema.columns) names.push_back(c.name);
  // Parallel to schema.columns: entry k is the sanitised form of column k's name.
  const std::vector<std::string> sanitized =
      evolution::sanitize_string_list(logging::LoggerArg::discard(), names);
  for (const auto& name : columns_)
    for (std::size_t k = 0; k < schema.columns.size(); ++k) {
      const SchemaColumn& c = schema.columns[k];
      if ((c.raw_name == name || c.name == name || sanitized[k] == name) && numeric_column_dtype(c.dtype)) {
        numeric_.push_back(c);
        // The copy takes the pipeline's name because cells() names its frame columns that way.
        // Columns without a numeric match stay out of numeric_.
        numeric_.back().raw_name = name;
        break;
      }
    }
}

LumexInputCheck::Rows LumexInputCheck::cells(const Rows& rows) const {
  Rows out = rows;
  for (auto& row : out)
    for (auto& cell : row) {
      if (!cell) continue;
      const auto v = lumex_number(*cell);
      // A marker "-999" also matches the cell "-999.0", since both read as the same number. NaN
      // markers were left out of the number list because NaN equals nothing, itself included; they
      // match by text.
      if (std::find(markers_.begin(), markers_.end(), *cell) != markers_.end() ||
          (v && std::find(number_markers_.begin(), number_markers_.end(), *v) != number_markers_.end()))
        cell.reset();
    }
  framekit::Frame X;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    std::vector<std::optional<std::string>> texts;
    texts.reserve(out.size());
    // A row shorter than the column list is filled up with missing cells.
    for (const auto& row : out) texts.push_back(j < row.size() ? row[j] : std::nullopt);
    X.set_column(columns_[j], framekit::Column::from_strings(texts));
  }
  // Has to follow the blanking above, so that a marker text in a numeric column counts as missing
  // and not as an unreadable number.
  check_numeric_inputs(numeric_, X, markers_);
  return out;
}

}  // namespace vennelcore::scoring
