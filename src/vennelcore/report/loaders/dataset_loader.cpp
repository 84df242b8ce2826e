/*
 * Reads data files that lie inside a base directory and summarises them column by column.
 * summarise_frame_file opens a frame through open_confined, lets column_record compute counts,
 * moments and plot data for the columns, and builds a Dataset record from the result.
 * open_dataset_frame goes the other way, from a stored record back to its frame. scalar_value is
 * the shared step from frame cells to record values.
 */
#include "vennelcore/report/loaders/dataset_loader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "framekit/base/types.h"
#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

// A stable key of a present value, for the distinct and most frequent counts.
std::string key_of(const framekit::Scalar& s) {
  return s.to_string();
}

// Makes one counting pass over the cells, then derives the most frequent value, the plot bars and
// the statistics from it. Flag columns count as numeric, so they get a mean and a deviation, but
// their plot data is built like that of a text column.
Value column_record(const std::string& name, const framekit::Column& c) {
  const std::string type(framekit::ltype_name(c.ltype()));
  const bool numeric = c.ltype() == framekit::LType::bool_ || c.ltype() == framekit::LType::int_ ||
                       c.ltype() == framekit::LType::real;
  const auto values = c.to_scalars();
  std::map<std::string, std::pair<std::int64_t, std::size_t>> counts;  // key -> (count, first row)
  std::int64_t present = 0;
  double sum = 0, lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].is_na()) continue;
    ++present;
    // try_emplace stores the row index only when the key is new, so the second member stays the
    // first row in which the value occurs while the count goes on rising.
    auto& [n, first] = counts.try_emplace(key_of(values[i]), 0, i).first->second;
    ++n;
    if (numeric) {
      const double d = values[i].as_double();
      sum += d;
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
  }
  // The most frequent value; ties to the one seen first.
  std::int64_t freq = 0;
  std::size_t top_row = 0;
  for (const auto& [key, nf] : counts) {
    // The map runs in key order, not row order, so ties need the explicit row test: with "b" first
    // seen in row 0 and "a" in row 1, twice each, row 0 wins. If all cells are missing, the count
    // stays 0.
    if (nf.first > freq || (nf.first == freq && nf.second < top_row)) {
      freq = nf.first;
      top_row = nf.second;
    }
  }
  // The count plot of a text or flag column: its values and how often each
  // occurs. Flags stand in value order; text the most frequent first (ties
  // in the order first seen), at most kMostCountBars of them.
  Value::List value_ticks, value_counts;
  if (c.ltype() == framekit::LType::bool_ || !numeric) {
    std::vector<std::pair<std::int64_t, std::size_t>> bars;  // (count, first row)
    bars.reserve(counts.size());
    for (const auto& [key, nf] : counts) bars.push_back(nf);
    if (c.ltype() == framekit::LType::bool_) {
      std::sort(bars.begin(), bars.end(), [&](const auto& a, const auto& b) {
        return values[a.second].as_int() < values[b.second].as_int();
      });
    } else {
      std::sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) {
        // Counts of 3, 5 and 3, first seen in rows 0, 1 and 2, are ordered as rows 1, 0, 2.
        // Sorting before the cut below ensures that the rarest values are the ones dropped.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
      });
      if (bars.size() > kMostCountBars) bars.resize(kMostCountBars);
    }
    // The ticks are the bars' labels, texts for flags too.
    for (const auto& [n, row] : bars) {
      const Value v = scalar_value(values[row]);
      value_ticks.push_back(v.is_string() ? v : Value(core::py_str(v)));
      value_counts.emplace_back(n);
    }
  }
  // An empty list is stored as null, so a column with no present values has null plot fields.
  const auto list_or_none = [](Value::List l) { return l.empty() ? Value() : Value::list(std::move(l)); };
  Value::List data;
  // The sample is the first cells in row order, with missing ones kept as null, and is shorter for
  // a short column.
  for (std::size_t i = 0; i < std::min(kHeadValues, values.size()); ++i)
    data.push_back(scalar_value(values[i]));
  ValueMap stats;
  if (numeric) {
    // The mean must be complete before the squared deviations are summed, hence the second pass
    // over the values.
    const double mean = present ? sum / static_cast<double>(present) : NAN;
    double ss = 0;
    for (const auto& v : values)
      if (!v.is_na()) ss += (v.as_double() - mean) * (v.as_double() - mean);
    const double sd = present > 1 ? std::sqrt(ss / static_cast<double>(present - 1)) : NAN;
    // Statistics that are not finite are stored as null. This covers a column without values,
    // whose mean is NaN and whose bounds are still infinite.
    const auto num = [](double d) { return std::isfinite(d) ? Value(d) : Value(); };
    // Ten equal bins from the minimum to the maximum (a single value gets
    // the unit range around it), the last bin closed, as numpy.histogram.
    Value::List ticks, hist;
    // Infinite bounds would make the bin width infinite and the bin index below meaningless, so
    // such a column gets no histogram.
    if (present > 0 && std::isfinite(lo) && std::isfinite(hi)) {
      constexpr int kBins = 10;
      const double a = lo == hi ? lo - 0.5 : lo, b = lo == hi ? hi + 0.5 : hi;
      std::vector<std::int64_t> n(kBins, 0);
      for (const auto& v : values) {
        if (v.is_na()) continue;
        const double x = v.as_double();
        // For a range of 0 to 20, the value 7 gives 3.5 and lands in bin 3. The maximum gives 10,
        // one past the end, and the clamp puts it in bin 9. When all values are 5 the range is 4.5
        // to 5.5 and they fall in bin 5.
        int k = static_cast<int>((x - a) / (b - a) * kBins);
        n[static_cast<std::size_t>(std::clamp(k, 0, kBins - 1))]++;
      }
      // The loop includes kBins, so there are 11 edges for 10 counts.
      for (int k = 0; k <= kBins; ++k) ticks.emplace_back(a + (b - a) * k / kBins);
      for (auto c : n) hist.emplace_back(c);
    }
    stats = ValueMap{{Value("count"), Value(present)},
                     {Value("mean"), num(mean)},
                     {Value("std"), num(sd)},
                     {Value("min"), num(lo)},
                     {Value("max"), num(hi)},
                     {Value("unique"), Value(static_cast<std::int64_t>(counts.size()))},
                     {Value("freq"), Value(freq)},
                     {Value("hist_ticks"), list_or_none(std::move(ticks))},
                     {Value("hist_counts"), list_or_none(std::move(hist))}};
    // A flag column's histogram is its count plot.
    if (c.ltype() == framekit::LType::bool_) {
      // These replace the ten-bin lists set just above. The value lists are still intact here,
      // since the only other place that moves them is the branch for columns that are not numeric.
      stats.set(Value("hist_ticks"), list_or_none(std::move(value_ticks)));
      stats.set(Value("hist_counts"), list_or_none(std::move(value_counts)));
    }
  } else {
    stats = ValueMap{{Value("count"), Value(present)},
                     {Value("unique"), Value(static_cast<std::int64_t>(counts.size()))},
                     {Value("top"), present ? scalar_value(values[top_row]) : Value()},
                     {Value("freq"), Value(freq)},
                     {Value("hist_ticks"), list_or_none(std::move(value_ticks))},
                     {Value("hist_counts"), list_or_none(std::move(value_counts))}};
  }
  // The statistics sit under one of two keys, and is_numeric tells a reader which one is present.
  return Value::dict({{Value("name"), Value(name)},
                      {Value("data_type"), Value(type)},
                      {Value("data"), Value::list(std::move(data))},
                      {Value("stats"), Value::dict({{Value("is_numeric"), Value(numeric)},
                                                    {Value(numeric ? "numeric" : "non_numeric"),
                                                     Value::dict(std::move(stats))}})}});
}

framekit::Frame open_confined(const std::string& path, const std::string& base) {
  // The check comes before any read, so a path outside the base is refused without being opened.
  // Afterwards the ending selects the reader: ".bin" and ".jay" are opened as frame files, others
  // go through read_data.
  if (!storage::is_within(storage::absolute_path(path), storage::absolute_path(base)))
    throw ValueError(pyformat(msg::kOutsideBase, path, base));
  const bool frame_file = path.ends_with(".bin") || path.ends_with(".jay");
  return frame_file ? framekit::open_frame_file(path)
                    : storage::read_data(logging::LoggerArg::discard(), path, "report", false);
}

}  // namespace

// Missing cells become null before any type test. Flags are read as integers and compared with 0,
// and types not listed are kept as their text.
Value scalar_value(const framekit::Scalar& s) {
  if (s.is_na()) return Value();
  if (s.is_bool()) return Value(s.as_int() != 0);
  if (s.is_int()) return Value(s.as_int());
  if (s.is_real()) return Value(s.as_double());
  if (s.is_str()) return Value(s.as_string());
  return Value(s.to_string());
}

framekit::Frame open_dataset_frame(const records::Record& data, const std::string& base) {
  const Value& p = data.get("bin_file_path");
  // A missing or empty path is refused here as a type error, before the containment check.
  if (!p.is_string() || p.as_string().empty()) throw TypeError(pyformat(msg::kNotPathLike, p.type_name()));
  return open_confined(p.as_string(), base);
}

// `path` is the file that is opened and checked; `file_path` is only recorded. Columns keep the
// frame's order, and an error in opening the file leaves no partial record.
records::RecordPtr summarise_frame_file(const std::string& path, const std::string& experiment_dir,
                                        const std::string& file_path) {
  const framekit::Frame f = open_confined(path, experiment_dir);
  Value::List columns;
  for (std::size_t j = 0; j < f.ncols(); ++j)
    columns.push_back(column_record(f.names()[j], f.column(static_cast<std::int64_t>(j))));
  return build_record("Dataset",
                      Value::dict({{Value("file_path"), Value(file_path)},
                                   {Value("bin_file_path"), Value(path)},
                                   {Value("row_count"), Value(static_cast<std::int64_t>(f.nrows()))},
                                   {Value("columns"), Value::list(std::move(columns))}}));
}

}  // namespace vennelcore::report
