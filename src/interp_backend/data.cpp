#include "interp_backend/data.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_values.h"
#include "vennelcore/core/errors.h"

namespace interp_backend {

namespace {

constexpr std::size_t kGuessRows = 10000;

framekit::CsvOptions csv_options() {
  framekit::CsvOptions o;
  o.na_strings = {"", "NA", "?", "nan", "NaN", "None"};
  o.fill = true;
  return o;
}

bool is_text(const framekit::Column& c) {
  return c.ltype() == framekit::LType::str || c.ltype() == framekit::LType::obj ||
         c.ltype() == framekit::LType::time;
}

// The numbers a text column's cells write (NaN for a missing one); a cell
// that writes none is refused, naming the column and the row (from 1).
std::vector<double> numbers_of_texts(const framekit::Column& c, const std::string& name, const std::string& what) {
  std::vector<double> out(c.nrows(), std::nan(""));
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) continue;
    if (c.ltype() != framekit::LType::str || !framekit::csv::parse_double(c.str(i), out[i]))
      throw vennelcore::ValueError("the parse asks for column '" + name + "' as Numeric, but row " +
                                   std::to_string(i + 1) + " of " + what + " holds no number");
  }
  return out;
}

}  // namespace

ParseGuess guess_types(const framekit::Frame& f) {
  ParseGuess g;
  for (std::size_t j = 0; j < f.ncols(); ++j) {
    const auto& c = f.column(static_cast<int64_t>(j));
    g.names.push_back(f.names()[j]);
    if (!is_text(c)) {
      g.types.emplace_back("Numeric");
    } else {
      // Text with few distinct values is categorical, free text a string.
      const std::size_t distinct = c.nunique();
      g.types.emplace_back(distinct <= std::max<std::size_t>(2, c.nrows() / 2) && distinct <= 1000 ? "Enum"
                                                                                                     : "String");
    }
  }
  return g;
}

ParseGuess guess_setup(const std::string& path) {
  framekit::CsvOptions o = csv_options();
  o.max_nrows = kGuessRows;
  return guess_types(framekit::read_csv(path, o));
}

FrameObj typed_frame(const framekit::Frame& f, const std::vector<std::string>& names,
                     const std::vector<std::string>& types, const std::string& what) {
  if (f.ncols() != types.size()) {
    throw vennelcore::ValueError("the parse asks for " + std::to_string(types.size()) + " column types but " +
                                 what + " has " + std::to_string(f.ncols()) + " columns");
  }
  FrameObj out;
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < f.ncols(); ++j) {
    const auto& c = f.column(static_cast<int64_t>(j));
    const std::string& t = types[j];
    if (t == "Enum" || t == "String") {
      cols.push_back(is_text(c) ? c : c.cast(framekit::SType::str32, framekit::CastMode::strict));
      out.types.push_back(t);
    } else {
      // A float64 column holds what numeric_values gives (NaN for a missing
      // value): it is shared, not copied. A text column's cells are read
      // one by one: a text that is no number is refused, never read as
      // missing with the rest of its column.
      cols.push_back(c.stype() == framekit::SType::float64 ? c
                     : is_text(c) ? framekit::Column::from_vector(numbers_of_texts(c, f.names()[j], what))
                                  : framekit::Column::from_vector(numeric_values(c)));
      out.types.emplace_back("Numeric");
    }
  }
  out.frame = framekit::Frame(std::move(cols), names.empty() ? f.names() : names);
  return out;
}

FrameObj parse_file(const std::string& path, const std::vector<std::string>& names,
                    const std::vector<std::string>& types) {
  // The columns asked for as text are read as the text the file holds: a
  // level "007" stays "007" (read as a number it would be written "7", and
  // "1.50" "1.5").
  // The types go by position: the names are the file's own.
  const auto texts = [&](const std::vector<std::string>& file_names) {
    std::vector<std::string> out;
    for (std::size_t j = 0; j < file_names.size() && j < types.size(); ++j)
      if (types[j] == "Enum" || types[j] == "String") out.push_back(file_names[j]);
    return out;
  };
  return typed_frame(framekit::read_csv_with_text(path, csv_options(), texts), names, types, path);
}

FrameObj parse_text(std::string_view csv, const std::vector<std::string>& text_columns) {
  const framekit::Frame f = framekit::read_csv_text_with_text(csv, csv_options(), text_columns);
  const ParseGuess g = guess_types(f);
  return typed_frame(f, g.names, g.types, "the uploaded table");
}

FrameObj parse_upload(const std::string& path, const std::vector<std::string>& text_columns) {
  const framekit::Frame f = framekit::read_csv_with_text(path, csv_options(), text_columns);
  const ParseGuess g = guess_types(f);
  return typed_frame(f, g.names, g.types, "the uploaded table");
}

std::string summary_type(const FrameObj& f, std::size_t col) {
  const std::string& t = f.types[col];
  if (t == "Enum") return "enum";
  if (t == "String") return "string";
  const auto values = numeric_values(f.frame.column(static_cast<int64_t>(col)));
  for (const double v : values) {
    if (!std::isnan(v) && v != std::floor(v)) return "real";
  }
  return "int";
}

double column_mean(const FrameObj& f, std::size_t col) {
  if (f.types[col] != "Numeric") return std::nan("");
  double sum = 0;
  std::size_t n = 0;
  for (const double v : numeric_values(f.frame.column(static_cast<int64_t>(col)))) {
    if (!std::isnan(v)) {
      sum += v;
      ++n;
    }
  }
  return n ? sum / static_cast<double>(n) : std::nan("");
}

std::vector<std::string> top_levels(const framekit::Column& c, std::size_t limit) {
  std::unordered_map<std::string, std::size_t> counts;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (!c.is_na(i)) ++counts[std::string(c.str(i))];
  }
  std::vector<std::pair<std::string, std::size_t>> byfreq(counts.begin(), counts.end());
  std::sort(byfreq.begin(), byfreq.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (byfreq.size() > limit) byfreq.resize(limit);
  std::vector<std::string> out;
  for (auto& [k, n] : byfreq) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace interp_backend
