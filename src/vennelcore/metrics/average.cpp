/*
 * Merges several tables of one curve into one, either as a weighted mean of each cell or as a
 * random draw of rows from the pooled tables. Tables that cannot take part are dropped first, and
 * the weights are then matched to those that remain. A leading threshold row is taken out before
 * the merge and put back afterwards, filled with NaN. The index and column names come from the
 * first table kept.
 */
#include "vennelcore/metrics/average.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/messages.h"

namespace vennelcore::metrics {

namespace {

// A copy without the "argmax" threshold row.
CurveTable without_argmax_row(const CurveTable& t) {
  CurveTable out = t;
  // Runs from the last row down, so an erase does not shift the rows still to be visited. The
  // index and each column lose the same position and stay aligned.
  for (size_t r = out.index.size(); r-- > 0;) {
    const auto* s = std::get_if<std::string>(&out.index[r]);
    if (!s || *s != kThresholdRow) continue;
    out.index.erase(out.index.begin() + static_cast<std::ptrdiff_t>(r));
    for (auto& c : out.data) c.erase(c.begin() + static_cast<std::ptrdiff_t>(r));
  }
  out.argmax_row = false;
  return out;
}

}  // namespace

CurveTable average_curves(const std::vector<CurveTable>& curves, const std::vector<double>* weights,
                          std::string_view mode) {
  const bool average = mode == "average";
  std::vector<size_t> kept;
  for (size_t i = 0; i < curves.size(); ++i) {
    if (curves[i].empty()) continue;
    if (!kept.empty() && curves[i].rows() != curves[kept.front()].rows()) continue;
    kept.push_back(i);
  }
  if (kept.empty()) return {};
  if (kept.size() == 1) return curves[kept.front()];
  for (size_t i : kept) curves[i].check_columns();
  std::vector<double> w;
  if (weights) {
    if (weights->size() > curves.size()) throw IndexError("more weights than curves");
    // Weights belong to the positions in `curves`, not in `kept`: with curve 1 of three dropped,
    // weights {1, 2, 3} become {1, 3}. A shorter list passes only when the curves past its end
    // were dropped.
    for (size_t i : kept)
      if (i < weights->size()) w.push_back((*weights)[i]);
    check_assert(w.size() == kept.size());
  } else {
    w.assign(kept.size(), 1.0);
  }
  // The mode matters only where two or more tables are merged.
  if (!average && mode != "sample") throw NotImplementedError("");
  const bool marker = curves[kept.front()].argmax_row;
  std::vector<CurveTable> tables;
  for (size_t i : kept) tables.push_back(marker ? without_argmax_row(curves[i]) : curves[i]);
  const CurveTable& first = tables.front();
  CurveTable out;
  out.columns = first.columns;
  out.index = first.index;
  if (average) {
    double wsum = 0;
    for (double x : w) wsum += x;
    if (wsum == 0) throw ZeroDivisionError("Weights sum to zero, can't be normalized");
    // Row counts were matched before the threshold row was removed, so a table that never had one
    // is now a row longer than the first and is refused here.
    for (const CurveTable& t : tables) {
      if (t.rows() != first.rows() || t.cols() != first.cols())
        throw ValueError("all the input array dimensions must match");
    }
    out.data.assign(first.cols(), std::vector<double>(first.rows(), 0.0));
    for (size_t c = 0; c < first.cols(); ++c)
      for (size_t r = 0; r < first.rows(); ++r) {
        // Weights {1, 3} over cells 0.2 and 0.6 give (0.2 + 1.8) / 4 = 0.5.
        double s = 0;
        for (size_t t = 0; t < tables.size(); ++t) s += w[t] * tables[t].data[c][r];
        out.data[c][r] = s / wsum;
      }
  } else {
    std::vector<std::vector<double>> all(first.cols());
    for (const CurveTable& t : tables)
      for (size_t c = 0; c < first.cols(); ++c) {
        const auto& src = t.col(first.columns[c]);
        all[c].insert(all[c].end(), src.begin(), src.end());
      }
    const std::int64_t total = static_cast<std::int64_t>(all.empty() ? 0 : all[0].size());
    // One list of pooled positions serves all columns, which keeps each drawn row whole. With two
    // tables of three rows, position 4 is row 1 of the second.
    const std::vector<std::int64_t> idx =
        core::process_rng().numpy().choice(total, static_cast<std::int64_t>(first.rows()), false);
    out.data.assign(first.cols(), {});
    for (size_t c = 0; c < first.cols(); ++c)
      for (std::int64_t i : idx) out.data[c].push_back(all[c][static_cast<size_t>(i)]);
    // Drawn rows keep their kind: a column of whole numbers in every table
    // stays one (the mean of the other mode is a float).
    out.integral.assign(first.cols(), false);
    for (size_t c = 0; c < first.cols(); ++c)
      out.integral[c] = std::all_of(tables.begin(), tables.end(),
                                    [&](const CurveTable& t) { return t.is_integral(first.columns[c]); });
  }
  if (marker) {
    out.index.emplace(out.index.begin(), std::in_place_type<std::string>, kThresholdRow);
    for (auto& c : out.data) c.insert(c.begin(), std::numeric_limits<double>::quiet_NaN());
    out.argmax_row = true;
  }
  return out;
}

}  // namespace vennelcore::metrics
