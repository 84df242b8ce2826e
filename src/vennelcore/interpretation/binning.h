#pragma once
// Quantile-binned copies of numeric columns for K-LIME: the column c gains
// the text column c + "_lumex_qtile" holding, per row, the quantile interval
// of its value as pandas writes it ("(0.25, 0.5]"), or "nan".

#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::interpretation {

struct Interval {
  double left;
  double right;
};

// The `q` quantile intervals of the column's values, their edges as the
// labels show them. ValueError when the column is not numeric or two edges
// coincide ("Bin edges must be unique: ...").
std::vector<Interval> quantile_intervals(const framekit::Column& column, int q, int precision);

// Per value: the first interval when it lies within one machine epsilon of
// the lowest edge, else the interval (left, right] holding it, else the last
// interval when it lies at most one representable step above its right edge;
// -1 (missing) otherwise and for a missing value.
std::vector<long> fixup(const std::vector<Interval>& cats, const std::vector<double>& values);

// "(left, right]" with each edge in Python's float form.
std::string interval_text(const Interval& i);

// Adds (or replaces) the column c + "_lumex_qtile" of `df`; returns the
// intervals it placed the values in.
std::vector<Interval> bin_column(framekit::Frame& df, const std::string& c, int q, int precision);

// The binned columns of a run, in binning order, with their intervals. The
// run keeps them in its directory ("qtile_bins.json"), so that rows the run
// did not bin (a row the sample left out, the K-LIME package's training
// schema) get the same binned columns.
using QuantileBins = std::vector<std::pair<std::string, std::vector<Interval>>>;
inline constexpr const char* kQuantileBinsFile = "qtile_bins.json";

void write_quantile_bins(const std::string& tmp_dir, const QuantileBins& bins);
// Empty when the directory holds no bins (a run without binning).
QuantileBins read_quantile_bins(const std::string& tmp_dir);

// Adds the column c + "_lumex_qtile" for each binned column c, placing the
// values of the column c names (its own name, or the data's name the engine
// rewrote to c) in c's intervals.
void add_binned_columns(framekit::Frame& df, const QuantileBins& bins);

}  // namespace vennelcore::interpretation
