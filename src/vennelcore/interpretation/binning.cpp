/*
 * Places numeric values in quantile intervals and writes each interval's label into a text column.
 * One route computes the intervals from the frame's own values; the other takes intervals kept in
 * a JSON file and places new rows in them without computing quantiles again. Both build their
 * column through binned_text, so equal intervals give equal labels on either route.
 */
#include "vennelcore/interpretation/binning.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/interpretation/column_names.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/result_frames.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace {

// Missing cells become NaN, which fails the comparisons in fixup and so keeps the code -1.
std::vector<double> values_of(const framekit::Column& c) {
  const auto lt = c.ltype();
  if (lt != framekit::LType::int_ && lt != framekit::LType::real && lt != framekit::LType::bool_) {
    throw ValueError("cannot quantile-bin a column of text");
  }
  std::vector<double> v(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i) v[i] = c.is_na(i) ? std::nan("") : c.get(i).as_double();
  return v;
}

}  // namespace

std::vector<Interval> quantile_intervals(const framekit::Column& column, int q, int precision) {
  const std::vector<double> v = values_of(column);
  const std::vector<double> bins = framekit::pandas::qcut_edges(v, q);
  const std::vector<double> edges = framekit::pandas::qcut_label_edges(bins, precision);
  std::vector<Interval> out;
  // Intervals use the label edges, not the raw quantile edges, so a value is placed by the numbers
  // its label shows. Edges 0, 1, 2 give (0, 1] and (1, 2].
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) out.push_back({edges[i], edges[i + 1]});
  return out;
}

std::vector<long> fixup(const std::vector<Interval>& cats, const std::vector<double>& values) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  std::vector<long> out(values.size(), -1);
  // Without this return, size() - 1 below would wrap around for an empty list.
  if (cats.empty()) return out;
  const std::size_t last = cats.size() - 1;
  for (std::size_t r = 0; r < values.size(); ++r) {
    const double v = values[r];
    for (std::size_t i = 0; i < cats.size(); ++i) {
      // Intervals are open on the left, so the lowest edge itself would fall in none of them
      // without this case. With (0, 1] and (1, 2], the value 0 gets code 0 here, 1 gets 0 and 1.5
      // gets 1 by the test below, and 3 stays -1.
      if (i == 0 && cats[0].left - eps <= v && v <= cats[0].left + eps) {
        out[r] = 0;
        break;
      }
      if (cats[i].left < v && v <= cats[i].right) {
        out[r] = static_cast<long>(i);
        break;
      }
      if (i == last) {
        // Below the first edge by more than epsilon, or far above the last:
        // no interval (the first one for a value just under it is above).
        if (v <= std::nextafter(cats[i].right, cats[i].right + 1) && v > cats[0].left) out[r] = static_cast<long>(i);
      }
    }
  }
  return out;
}

std::string interval_text(const Interval& i) {
  return "(" + core::py_float_repr(i.left) + ", " + core::py_float_repr(i.right) + "]";
}

namespace {

framekit::Column binned_text(const std::vector<Interval>& cats, const framekit::Column& col) {
  const std::vector<double> v = values_of(col);
  std::vector<long> codes(v.size(), -1);
  // Row blocks on threads; each block places its own values.
  parallelize_rows(v.size(), [&](std::size_t begin, std::size_t end) {
    const std::vector<double> part(v.begin() + static_cast<std::ptrdiff_t>(begin), v.begin() + static_cast<std::ptrdiff_t>(end));
    const auto placed = fixup(cats, part);
    // fixup numbers its results from 0 within the block, so they are shifted by begin to reach
    // their own rows.
    std::copy(placed.begin(), placed.end(), codes.begin() + static_cast<std::ptrdiff_t>(begin));
  });
  std::vector<std::string> labels;
  for (const auto& i : cats) labels.push_back(interval_text(i));
  std::vector<std::string> text(v.size());
  // The code -1 must be caught before the cast, which would turn it into a huge index.
  for (std::size_t r = 0; r < v.size(); ++r) text[r] = codes[r] < 0 ? "nan" : labels[static_cast<std::size_t>(codes[r])];
  return framekit::Column::from_strings(text);
}

}  // namespace

std::vector<Interval> bin_column(framekit::Frame& df, const std::string& c, int q, int precision) {
  const framekit::Column& col = df.column(c);
  std::vector<Interval> cats = quantile_intervals(col, q, precision);
  // The text column is complete before set_column changes the frame that col came from; col is not
  // used after this.
  df.set_column(c + "_lumex_qtile", binned_text(cats, col));
  return cats;
}

// The file holds a list of pairs, such as ["age", [[0.0, 1.0], [1.0, 2.0]]], which keeps the
// binning order.
void write_quantile_bins(const std::string& tmp_dir, const QuantileBins& bins) {
  Value::List out;
  for (const auto& [name, cats] : bins) {
    Value::List edges;
    for (const auto& i : cats) edges.push_back(Value::list({Value(i.left), Value(i.right)}));
    out.push_back(Value::list({Value(name), Value::list(std::move(edges))}));
  }
  storage::write_file_replace(storage::join_path(tmp_dir, kQuantileBinsFile),
                              core::py_json_dumps(Value::list(std::move(out))));
}

QuantileBins read_quantile_bins(const std::string& tmp_dir) {
  const std::string path = storage::join_path(tmp_dir, kQuantileBinsFile);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  const Value all = core::parse_py_json(storage::read_file_bytes(path));
  const auto bad = [&] { return ValueError(core::pyformat(msg::kBadQuantileBins, Value(path))); };
  if (!all.is_list()) throw bad();
  QuantileBins bins;
  for (const Value& entry : all.as_list()) {
    // The shape is tested before the parts are read. An empty interval list is accepted, and every
    // row of that column then gets "nan".
    if (!entry.is_list() || entry.size() != 2 || !entry.at(0).is_string() || !entry.at(1).is_list()) throw bad();
    std::vector<Interval> cats;
    for (const Value& e : entry.at(1).as_list()) {
      if (!e.is_list() || e.size() != 2 || !e.at(0).is_number() || !e.at(1).is_number()) throw bad();
      cats.push_back({e.at(0).as_double(), e.at(1).as_double()});
    }
    bins.emplace_back(entry.at(0).as_string(), std::move(cats));
  }
  return bins;
}

void add_binned_columns(framekit::Frame& df, const QuantileBins& bins) {
  // The new column takes the stored name, not the frame's: bins for "Petal_Width" placed on a
  // column "Petal.Width" still give "Petal_Width_lumex_qtile".
  for (const auto& [name, cats] : bins)
    df.set_column(name + "_lumex_qtile", binned_text(cats, df.column(engine_column_index(df, name))));
}

}  // namespace vennelcore::interpretation
