/*
 * Renders a frame as aligned plain text. Each cell is formatted before anything is joined, because
 * a column's width is the longest of its name and its cells. The header and the rows are then
 * built from those stored texts and widths.
 */
#include "vennelcore/interpretation/timeseries/frame_text.h"

#include <algorithm>

#include "framekit/text/text_format.h"

namespace vennelcore::interpretation {

namespace {

// The missing test comes before the typed reads, so the switch sees only present values.
std::string cell(const framekit::Column& c, std::size_t i) {
  if (c.is_na(i)) return c.ltype() == framekit::LType::str ? "None" : "NaN";
  switch (c.ltype()) {
    case framekit::LType::real:
      return framekit::py_float_str(c.get(i).as_double());
    case framekit::LType::time:
      return framekit::format_time_ms(c.get(i).as_int());
    case framekit::LType::str:
      return std::string(c.str(i));
    case framekit::LType::bool_:
      return c.get(i).as_bool() ? "True" : "False";
    // Integers and objects leave the switch for the generic text below it.
    case framekit::LType::int_:
    case framekit::LType::obj:
      break;
  }
  return c.get(i).to_string();
}

// Text already w bytes or longer is returned whole, which also keeps the unsigned w - s.size()
// from wrapping round.
std::string pad_left(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

}  // namespace

std::string frame_text(const framekit::Frame& df, const std::vector<std::int64_t>& labels) {
  const std::size_t n = df.nrows();
  std::vector<std::string> label_text;
  std::size_t lw = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Rows past the end of labels show their position: labels {7, 9} with three rows give 7, 9, 2.
    label_text.push_back(i < labels.size() ? std::to_string(labels[i]) : std::to_string(i));
    lw = std::max(lw, label_text.back().size());
  }
  std::vector<std::vector<std::string>> cols;
  std::vector<std::size_t> widths;
  for (std::size_t j = 0; j < df.ncols(); ++j) {
    std::vector<std::string> v;
    std::size_t w = df.names()[j].size();
    for (std::size_t i = 0; i < n; ++i) {
      v.push_back(cell(df.column(j), i));
      w = std::max(w, v.back().size());
    }
    cols.push_back(std::move(v));
    widths.push_back(w);
  }
  std::string out(lw, ' ');
  for (std::size_t j = 0; j < cols.size(); ++j) out += "  " + pad_left(df.names()[j], widths[j]);
  for (std::size_t i = 0; i < n; ++i) {
    // The line break leads each row, so the text ends without one.
    out += "\n" + label_text[i] + std::string(lw - label_text[i].size(), ' ');
    for (std::size_t j = 0; j < cols.size(); ++j) out += "  " + pad_left(cols[j][i], widths[j]);
  }
  return out;
}

}  // namespace vennelcore::interpretation
