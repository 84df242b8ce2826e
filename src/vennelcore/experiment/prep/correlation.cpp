/*
 * Computes Spearman's coefficient by ranking each column and then taking the Pearson coefficient
 * of the ranks. The dump routine collects the numeric columns, has the matrix computed once, and
 * derives from it the sentences, the logged table, the JSON file and the optional heatmap.
 * Undefined coefficients travel through as NaN: they raise no sentence, print as "nan" and lose
 * their number in the JSON. The heatmap drawer is state shared by the process, so it has to be
 * installed before a report can draw.
 */
#include "vennelcore/experiment/prep/correlation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

// The function-local static is built on first use, so installing a drawer works at any point of
// start-up. Setter and report share this one object through the reference.
CorrHeatmapDrawer& heatmap_drawer() {
  static CorrHeatmapDrawer drawer;
  return drawer;
}

// Average ranks (ties share their mean rank); empty when a value is NaN.
std::vector<double> ranks(const std::vector<double>& v) {
  // NaN has no place in an ordering, so the sort below would get an inconsistent comparison. The
  // empty result makes `pearson` return NaN for every pair with this column.
  for (double x : v)
    if (std::isnan(x)) return {};
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts row positions rather than values, so each rank can be written back to its row. For {10,
  // 20, 20, 5} the order becomes {3, 0, 1, 2}.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    // Positions i to j hold equal values and share the mean of their 1-based ranks. In {10, 20,
    // 20, 5} the two 20s stand at positions 2 and 3, giving 2.5 + 1 = 3.5, and the ranks are {2,
    // 3.5, 3.5, 1}.
    const double avg = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (size_t k = i; k <= j; ++k) r[order[k]] = avg;
    i = j + 1;
  }
  return r;
}

// Works on ranks here, which is what turns it into Spearman's coefficient. Empty input, the mark
// `ranks` leaves for a NaN, gives NaN rather than a division by zero.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return std::nan("");
  const double n = static_cast<double>(a.size());
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n,
               mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // A constant column has all ranks equal and so no spread; the quotient would be 0/0.
  if (saa == 0 || sbb == 0) return std::nan("");
  // Rounding can push a perfect correlation slightly past 1, so the result is held to the valid
  // range.
  return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  return core::pyformat("%g", v);
}

// Used for the JSON values only; the sentences and the table work from the full value.
// 0.12345678912 becomes 0.1234567891.
double round10(double v) {
  return std::round(v * 1e10) / 1e10;
}

}  // namespace

std::vector<double> spearman_matrix(const std::vector<std::vector<double>>& columns) {
  const size_t n = columns.size();
  std::vector<std::vector<double>> r;
  // Ranking once per column keeps the work to n sorts, although the loops below visit n * n pairs.
  for (const auto& c : columns) r.push_back(ranks(c));
  std::vector<double> m(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      // Two columns give one coefficient, set between 1s; a wider matrix keeps NaN for a constant column.
      if (i == j)
        m[i * n + j] = n == 2 || !std::isnan(pearson(r[i], r[i])) ? 1.0 : std::nan("");
      else
        m[i * n + j] = pearson(r[i], r[j]);
    }
  return m;
}

// Passing an empty function removes the drawer again; the report then logs the heatmap as not
// computed.
void set_corr_heatmap_drawer(CorrHeatmapDrawer drawer) {
  heatmap_drawer() = std::move(drawer);
}

std::string corr_table(const std::vector<std::string>& names, const std::vector<double>& m) {
  const size_t n = names.size();
  // Every column is at least its header plus two wide; the names lead each
  // row flush left; the numbers stand right-aligned on their decimal point
  // (the digits after the point or the exponent mark), "nan" and integral
  // values counting as having none.
  constexpr size_t kMinPadding = 2;
  // Gives 2 for "0.25", 3 for "1e-05" (the "-05") and -1 for "1". The -1 makes a text without a
  // point one blank shorter than one with a point and no digits after it.
  const auto after_point = [](const std::string& t) -> long {
    size_t pos = t.rfind('.');
    if (pos == std::string::npos) pos = t.rfind('e');
    return pos == std::string::npos ? -1 : static_cast<long>(t.size() - pos - 1);
  };
  std::vector<std::vector<std::string>> cells(n, std::vector<std::string>(n));
  size_t name_w = kMinPadding;
  for (const auto& s : names) name_w = std::max(name_w, s.size());
  std::vector<size_t> w(n);
  for (size_t j = 0; j < n; ++j) {
    long decimals = -1;
    for (size_t i = 0; i < n; ++i) {
      cells[i][j] = number_text(m[i * n + j]);
      decimals = std::max(decimals, after_point(cells[i][j]));
    }
    w[j] = names[j].size() + kMinPadding;
    for (size_t i = 0; i < n; ++i) {
      // `decimals` is the column's maximum, so the difference is never negative. Beside "0.25" the
      // text "1" gets 2 - (-1) = 3 blanks, which puts the 1 above the 0 of "0.25".
      cells[i][j] += std::string(static_cast<size_t>(decimals - after_point(cells[i][j])), ' ');
      w[j] = std::max(w[j], cells[i][j].size());
    }
  }
  // The two extra dashes per column stand for the blank that `row` puts on either side of a cell.
  auto rule = [&](char edge, char mid) {
    std::string s(1, edge);
    s += std::string(name_w + 2, '-');
    for (size_t j = 0; j < n; ++j) s += mid + std::string(w[j] + 2, '-');
    return s + edge;
  };
  // The width subtractions are unsigned and rely on `name_w` and `w[j]` being maxima over every
  // text passed in here, headers included.
  auto row = [&](const std::string& head, const std::vector<std::string>& vals) {
    std::string s = "| " + head + std::string(name_w - head.size(), ' ') + " |";
    for (size_t j = 0; j < n; ++j) s += " " + std::string(w[j] - vals[j].size(), ' ') + vals[j] + " |";
    return s;
  };
  std::string out = rule('+', '+') + "\n" + row("", names) + "\n" + rule('|', '+') + "\n";
  for (size_t i = 0; i < n; ++i) out += row(names[i], cells[i]) + "\n";
  return out + rule('+', '+');
}

std::optional<std::vector<std::string>> dump_corr(const logging::LoggerArg& logger,
                                                  const std::string& tmp_dir, const framekit::Frame& data_dt,
                                                  const std::string& dataname) {
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
  // `names` and `columns` grow together, so one index means the same column in both and in the
  // matrix.
  for (size_t c = 0; c < data_dt.ncols(); ++c) {
    const framekit::Column& col = data_dt.column(c);
    if (!framekit::is_numeric(col.stype())) continue;
    names.push_back(data_dt.names()[c]);
    std::vector<double> v(col.nrows());
    for (size_t i = 0; i < col.nrows(); ++i) v[i] = col.get(i).as_double();
    columns.push_back(std::move(v));
  }
  if (names.size() <= 1) {
    logging::loggerinfo(logger, core::pyformat(kTooFewNumeric, static_cast<std::int64_t>(names.size())));
    return std::nullopt;
  }
  const std::vector<double> m = spearman_matrix(columns);
  // The diagonal counts too, so a single column with varying values and no NaN is enough to go on.
  if (std::none_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); })) {
    logging::loggerinfo(logger, std::string(kCorrNotFinite));
    return std::nullopt;
  }
  const size_t n = names.size();
  std::vector<std::string> result_return;
  const auto& cfg = config::config();
  for (size_t i = 0; i < n; ++i) {
    // The matrix is symmetric, so only j > i is visited and each pair is reported once, the later
    // column named first.
    for (size_t j = i + 1; j < n; ++j) {
      const double r = m[j * n + i];
      const double threshold = cfg.get_double("high_correlation_value_to_report");
      // The comparison is strict, and it is false for NaN, so undefined pairs are passed over
      // without a test of their own.
      if (std::fabs(r) > threshold)
        result_return.push_back(
            core::pyformat(kHighlyCorrelated, names[j], names[i], dataname, r, threshold));
    }
  }
  for (const std::string& s : result_return) logging::loggerdata(logger, s);
  logging::loggerdata(logger, core::pyformat(kCorrMatrixHeader, dataname));
  const std::string table = corr_table(names, m);
  size_t start = 0;
  // Logs the table one line per entry. The table has no final newline, so the last piece ends at
  // `table.size()` and `start` then moves past it, which ends the loop.
  while (start <= table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    logging::loggerdata(logger, table.substr(start, end - start));
    start = end + 1;
  }
  // The outer key is the matrix column and the inner key the row.
  ValueMap outer;
  for (size_t j = 0; j < n; ++j) {
    ValueMap inner;
    for (size_t i = 0; i < n; ++i) {
      // JSON has no NaN or infinity, so such a coefficient is stored as an empty value.
      const double v = m[i * n + j];
      inner.set(Value(names[i]), std::isfinite(v) ? Value(round10(v)) : Value());
    }
    outer.set(Value(names[j]), Value(std::move(inner)));
  }
  core::JsonDumpOptions dump;
  dump.indent = 4;
  const std::string json = core::py_json_dumps(Value(std::move(outer)), dump);
  // Through a temporary file and a rename: a failed write leaves no partial
  // file, and its error names the path as the system's own does.
  storage::write_file_replace((std::filesystem::path(tmp_dir) / (dataname + "_corr.json")).string(), json);
  if (cfg.get_bool("produce_correlation_heatmap")) {
    // A heatmap that cannot be drawn never stops the report.
    const std::string heatmap_file =
        (std::filesystem::path(tmp_dir) / (dataname + "_corrheatmap.pdf")).string();
    // The JSON file is already written at this point, so a failure here costs only the heatmap. A
    // missing drawer is thrown as an error to share the path of a failed drawing.
    try {
      const CorrHeatmapDrawer& draw = heatmap_drawer();
      if (!draw) throw RuntimeError(std::string(kNoHeatmapDrawer));
      draw(names, m, heatmap_file);
      logging::loggerinfo(logger, core::pyformat(kHeatmapSaved, dataname, heatmap_file));
    } catch (const std::exception&) {
      logging::loggerinfo(logger, core::pyformat(kNoHeatmap, dataname));
    }
  }
  // An empty list means that the matrix was computed and no pair passed the threshold, unlike the
  // `nullopt` of the early returns.
  return result_return;
}

}  // namespace vennelcore::experiment
