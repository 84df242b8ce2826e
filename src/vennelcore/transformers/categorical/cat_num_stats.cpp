/*
 * Supplies the shared steps of the numeric-by-category encoders, from reading their arguments to
 * casting their results. cat_num_working joins key texts and numeric columns into one frame, and
 * the aggregates passed to the statistics functions refer to that frame's working column names.
 * Out-of-fold values come in two ways: out_of_fold_stats groups the training rows of each fold
 * again and suits any aggregate, while out_of_fold_means groups once and subtracts the held-out
 * part, which works for means alone. Both return one vector per aggregate, indexed by row of the
 * frame, with NaN for a row that no fold tests.
 */
#include "vennelcore/transformers/categorical/cat_num_stats.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "framekit/matrix/ndarray.h"
#include "framekit/ops/join.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

// Gets whole-frame statistics out of the grouping code by adding a constant key, so that all rows
// fall into one group. The results therefore treat missing values just as the per-category
// statistics do.
std::vector<double> overall_stats(const framekit::Frame& W, const std::vector<framekit::Agg>& aggs) {
  static const std::string kAllName = "___ALL___";
  std::vector<double> out(aggs.size(), NAN);
  // Without rows there would be no group row 0 to read below, so each statistic stays NaN.
  if (W.nrows() == 0) return out;
  framekit::Frame all = W;
  all.set_column(kAllName, framekit::Column::from_vector(std::vector<int64_t>(W.nrows(), 0)));
  const framekit::Frame g = framekit::groupby(all, {kAllName}, aggs);
  for (size_t c = 0; c < aggs.size(); ++c) {
    // Column 0 of the grouped frame is the constant key, so aggregate c stands at c + 1.
    const framekit::Scalar s = g.column(static_cast<int64_t>(c + 1)).get(0);
    out[c] = s.is_na() ? NAN : s.as_double();
  }
  return out;
}

// Works on a float64 copy and leaves the input column untouched. Infinities are kept, and a NaN
// fill leaves the gaps as NaN.
framekit::Column nan_filled(const framekit::Column& c, double fill) {
  const framekit::Column d = c.cast(framekit::SType::float64);
  std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
  for (double& x : v) {
    if (std::isnan(x)) x = fill;
  }
  return framekit::Column::from_vector(v);
}

std::string cat_num_description(const std::string& stat, const std::string& num,
                                const std::vector<std::string>& cat_cols, int num_folds) {
  std::string listed = "[";
  for (std::size_t i = 0; i < cat_cols.size(); ++i) listed += (i ? ", " : "") + py_repr(core::Value(cat_cols[i]));
  listed += "]";
  // fmt::runtime puts off the format check until the call, so a template that does not fit these
  // four arguments throws here instead of failing to compile.
  return fmt::format(fmt::runtime(kCatNumDescription), stat, num, listed, num_folds);
}

// Accepts a flat list of names or a list of lists, and sets unrolled only for the latter. Whole
// groups are sorted against each other while the order inside a group stays: [["c"], ["b", "a"]]
// gives b, a, c. A mixture such as ["x", ["a"]] throws TypeError, and an empty list gives no
// names.
CatNumNumericCols cat_num_numeric_cols(const core::Value& num_cols) {
  if (!num_cols.is_list()) return {.names = list_of_strings(num_cols, "num_cols")};
  std::vector<std::vector<std::string>> groups;
  CatNumNumericCols out;
  for (const core::Value& e : num_cols.as_list()) {
    if (e.is_list()) {
      groups.push_back(list_of_strings(e, "num_cols"));
    } else {
      // Wrapping the entry in a one-entry list sends it through the same conversion as the other
      // forms.
      out.names.push_back(list_of_strings(core::Value::list({e}), "num_cols").front());
    }
  }
  if (groups.empty()) return out;
  if (!out.names.empty()) throw TypeError(std::string(kCatNumMixedNumCols));
  std::sort(groups.begin(), groups.end());
  for (const std::vector<std::string>& g : groups) out.names.insert(out.names.end(), g.begin(), g.end());
  out.unrolled = true;
  return out;
}

std::vector<std::string> cat_num_inputs(const std::vector<std::string>& num_cols,
                                        const std::vector<std::string>& cat_cols) {
  std::vector<std::string> all = num_cols;
  all.insert(all.end(), cat_cols.begin(), cat_cols.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

utils::FoldSet cat_num_folds(const framekit::Frame& X, const Target& y, int num_folds,
                             std::optional<std::int64_t> random_state, const std::string& cv_type) {
  std::optional<framekit::NdArray> y_arr;
  if (y) y_arr = framekit::NdArray::from_frame(framekit::Frame({*y}));
  return utils::get_folds(static_cast<std::int64_t>(X.nrows()), y_arr, num_folds, random_state, cv_type);
}

framekit::Frame category_key_texts(const framekit::Frame& X, const std::vector<std::string>& cols,
                                   std::string_view (*missing)(framekit::SType)) {
  std::vector<framekit::Column> out;
  for (const std::string& name : cols) {
    const framekit::Column& c = X.column(name);
    const framekit::Column t = framekit::pandas::astype_str(c);
    const std::string_view na = missing(c.stype());
    std::vector<std::string> v(c.nrows());
    // Whether a value is missing is asked of the source column, not of its text, so the result
    // does not depend on how astype_str spells a missing value.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.is_na(i) ? std::string(na) : std::string(t.str(i));
    out.push_back(framekit::Column::from_strings(v));
  }
  return framekit::Frame(std::move(out), cols);
}

// Aggregates and the working frame both take the name from here, so they agree by index: j = 0
// gives ___NUM0___. Using the index instead of the real name also keeps a repeated numeric column
// from overwriting its first copy.
std::string cat_num_working_name(std::size_t j) { return "___NUM" + std::to_string(j) + "___"; }

framekit::Frame cat_num_working(framekit::Frame keys, const framekit::Frame& X,
                                const std::vector<std::string>& cat_cols,
                                const std::vector<std::string>& num_cols, std::optional<double> min_rows,
                                std::string_view unfreq,
                                std::shared_ptr<UnfreqCategoryReplaceTransformer>& replacer) {
  // Clears whatever the caller passed in, so without min_rows the pointer comes back null, which
  // the encoder's transform reads as no replacement.
  replacer.reset();
  if (min_rows) {
    replacer = std::make_shared<UnfreqCategoryReplaceTransformer>(cat_cols, *min_rows,
                                                                  framekit::Scalar(std::string(unfreq)));
    replacer->fit(keys);
    keys = replacer->transform(keys);
  }
  // Numeric columns are added after the replacement, so the replacer sees key columns only. They
  // are cast to the engine width first, and the statistics are computed from those cast values.
  for (std::size_t j = 0; j < num_cols.size(); ++j)
    keys.set_column(cat_num_working_name(j), X.column(num_cols[j]).cast(dtype_global()));
  return keys;
}

// Groups each fold's training rows and looks its test rows up in the result. With a = 1, a = 3 and
// b = 5, and only the b row held out, b is absent from the training table and gets the mean of 1
// and 3, which is 2. If a row is tested by several folds, the last one wins.
std::vector<std::vector<double>> out_of_fold_stats(const framekit::Frame& W, const std::vector<std::string>& keys,
                                                   const std::vector<framekit::Agg>& aggs,
                                                   const utils::FoldSet& folds) {
  const std::size_t nk = keys.size(), m = aggs.size();
  std::vector<std::vector<double>> out(m, std::vector<double>(W.nrows(), NAN));
  for (const utils::Fold& fold : folds) {
    const framekit::Frame tr = W.rows(fold.train);
    framekit::Frame res = framekit::groupby(tr, keys, aggs);
    // The fill comes from this fold's training rows alone, so a held-out value does not reach its
    // own row through the fallback.
    const std::vector<double> fold_fill = overall_stats(tr, aggs);
    // The join matches on the key of its right-hand frame, so the key has to be set before it.
    res.set_key(keys);
    const framekit::Frame te = framekit::join(W.rows(fold.test).select(keys), res);
    for (std::size_t c = 0; c < m; ++c) {
      const framekit::Column v = nan_filled(te.column(nk + c), fold_fill[c]);
      const auto s = v.span<double>();
      // Row i of the joined frame is the i-th test row, and fold.test gives its position in W.
      for (std::size_t i = 0; i < fold.test.size(); ++i) out[c][static_cast<std::size_t>(fold.test[i])] = s[i];
    }
  }
  return out;
}

namespace {

// Sums and counts of one numeric column's values: the finite ones, and the
// number of +inf and of -inf.
struct OofTotals {
  // Infinities are counted apart from the sum because they could not be subtracted again: infinity
  // minus infinity is NaN.
  double sum = 0, count = 0, pos_inf = 0, neg_inf = 0;
  OofTotals& operator+=(const OofTotals& o) {
    sum += o.sum, count += o.count, pos_inf += o.pos_inf, neg_inf += o.neg_inf;
    return *this;
  }
  OofTotals operator-(const OofTotals& o) const {
    return {sum - o.sum, count - o.count, pos_inf - o.pos_inf, neg_inf - o.neg_inf};
  }
  // Their mean; NaN where there is no value, or +inf and -inf meet.
  double mean() const {
    if (pos_inf > 0) return neg_inf > 0 ? NAN : INFINITY;
    if (neg_inf > 0) return -INFINITY;
    // Tests the count, not the sum: after a subtraction the sum may keep a rounding remainder,
    // while the count of an emptied group is exactly 0.
    return count > 0 ? sum / count : NAN;
  }
};

// Column `name` of `t` as float64, a missing total read as 0.
std::vector<double> oof_totals_of(const framekit::Frame& t, const std::string& name) {
  const framekit::Column d = t.column(name).cast(framekit::SType::float64);
  std::vector<double> v(d.span<double>().begin(), d.span<double>().end());
  // A NaN left in one cell would spread through += into the group, fold and overall totals.
  for (double& x : v) x = std::isnan(x) ? 0.0 : x;
  return v;
}

}  // namespace

// Takes each mean as group total minus the part in the row's own fold. Take a = 1 in fold 0, and a
// = 3 and b = 5 in fold 1. The first row gets (4 - 1) / (2 - 1) = 3. For b nothing remains, so it
// gets the overall total less fold 1, (9 - 8) / (3 - 2) = 1. The op of an aggregate is not read,
// nor is a fold's train list: a fold's training rows are taken to be all rows outside its test
// list.
std::vector<std::vector<double>> out_of_fold_means(const framekit::Frame& W, const std::vector<std::string>& keys,
                                                   const std::vector<framekit::Agg>& aggs,
                                                   const utils::FoldSet& folds) {
  static const std::string kFoldName = "___FOLD___";
  const std::size_t n = W.nrows(), m = aggs.size(), nf = folds.size(), nk = keys.size();
  // -1 marks a row that no fold tests. Such a row gets no mean itself but still counts in the
  // totals of the others.
  std::vector<int64_t> fold(n, -1);
  for (std::size_t f = 0; f < nf; ++f) {
    for (const int64_t r : folds[f].test) fold[static_cast<std::size_t>(r)] = static_cast<int64_t>(f);
  }
  // Per aggregate: its finite values and its infinities as counts.
  framekit::Frame G = W.select(keys);
  G.set_column(kFoldName, framekit::Column::from_vector(fold));
  std::vector<framekit::Agg> parts;
  for (std::size_t c = 0; c < m; ++c) {
    const framekit::Column d = W.column(aggs[c].column).cast(framekit::SType::float64);
    std::vector<double> finite(n);
    std::vector<int64_t> pos(n, 0), neg(n, 0);
    const auto v = d.span<double>();
    for (std::size_t i = 0; i < n; ++i) {
      // Missing and infinite values both become NaN here, so the sum and count below cover finite
      // values only.
      finite[i] = std::isfinite(v[i]) ? v[i] : NAN;
      pos[i] = v[i] == INFINITY;
      neg[i] = v[i] == -INFINITY;
    }
    const std::string tag = "___" + std::to_string(c);
    G.set_column(tag + "F___", framekit::Column::from_vector(finite));
    G.set_column(tag + "P___", framekit::Column::from_vector(pos));
    G.set_column(tag + "N___", framekit::Column::from_vector(neg));
    parts.push_back({.op = framekit::AggOp::sum, .column = tag + "F___", .name = tag + "SUM___"});
    parts.push_back({.op = framekit::AggOp::count, .column = tag + "F___", .name = tag + "COUNT___"});
    parts.push_back({.op = framekit::AggOp::sum, .column = tag + "P___", .name = tag + "POS___"});
    parts.push_back({.op = framekit::AggOp::sum, .column = tag + "N___", .name = tag + "NEG___"});
  }
  std::vector<std::string> by = keys;
  by.push_back(kFoldName);
  // The one pass over the rows: one row per (group, fold), groups in key
  // order, so the rows of one group stand together.
  framekit::Frame T = framekit::groupby(G, by, parts);
  const std::size_t nt = T.nrows();
  std::vector<std::size_t> group(nt, 0);
  // Numbers the groups by comparing each row's keys with the row before: keys a, a, b give 0, 0,
  // 1. The fold column is left out of the comparison, so all folds of a group share a number.
  for (std::size_t i = 1; i < nt; ++i) {
    bool same = true;
    for (std::size_t k = 0; same && k < nk; ++k) same = T.column(k).get(i) == T.column(k).get(i - 1);
    group[i] = group[i - 1] + (same ? 0 : 1);
  }
  std::vector<std::vector<OofTotals>> cell(m, std::vector<OofTotals>(nt));
  for (std::size_t c = 0; c < m; ++c) {
    const std::string tag = "___" + std::to_string(c);
    const std::vector<double> sum = oof_totals_of(T, tag + "SUM___"), count = oof_totals_of(T, tag + "COUNT___"),
                              pos = oof_totals_of(T, tag + "POS___"), neg = oof_totals_of(T, tag + "NEG___");
    for (std::size_t i = 0; i < nt; ++i) cell[c][i] = {sum[i], count[i], pos[i], neg[i]};
  }
  const std::size_t ng = nt == 0 ? 0 : group.back() + 1;
  const framekit::Column fold_col = T.column(kFoldName).cast(framekit::SType::int64);
  const auto fold_of = fold_col.span<int64_t>();
  std::vector<std::string> oof_names = by;
  std::vector<framekit::Column> out_cols;
  // The bound k <= nk takes in the fold column, which follows the keys.
  for (std::size_t k = 0; k <= nk; ++k) out_cols.push_back(T.column(k));
  for (std::size_t c = 0; c < m; ++c) {
    std::vector<OofTotals> per_group(ng), per_fold(nf);
    OofTotals all;
    for (std::size_t i = 0; i < nt; ++i) {
      per_group[group[i]] += cell[c][i];
      const int64_t f = fold_of[i];
      if (f >= 0) per_fold[static_cast<std::size_t>(f)] += cell[c][i];
      all += cell[c][i];
    }
    std::vector<double> mean(nt, NAN);
    for (std::size_t i = 0; i < nt; ++i) {
      const int64_t f = fold_of[i];
      if (f < 0) continue;
      mean[i] = (per_group[group[i]] - cell[c][i]).mean();
      // NaN means the group has no value outside this fold, or has both infinities there. In the
      // second case the wider total contains them too, so the result stays NaN.
      if (std::isnan(mean[i])) mean[i] = (all - per_fold[static_cast<std::size_t>(f)]).mean();
    }
    out_cols.push_back(framekit::Column::from_vector(mean));
    oof_names.push_back("___" + std::to_string(c) + "MEAN___");
  }
  framekit::Frame O(std::move(out_cols), oof_names);
  // Keyed by group and fold together, so each row of G finds the mean that leaves out its own
  // fold.
  O.set_key(by);
  const framekit::Frame joined = framekit::join(G.select(by), O);
  std::vector<std::vector<double>> out(m, std::vector<double>(n, NAN));
  for (std::size_t c = 0; c < m; ++c) {
    // The keys and the fold column come first, so the means start at nk + 1.
    const framekit::Column d = joined.column(nk + 1 + c).cast(framekit::SType::float64);
    const auto v = d.span<double>();
    for (std::size_t i = 0; i < n; ++i) {
      if (fold[i] >= 0) out[c][i] = v[i];
    }
  }
  return out;
}

// Drops the unwanted outputs before casting, so only the returned columns are converted to the
// engine width.
framekit::Frame in_output_precision(framekit::Frame f, const std::vector<std::string>& dropped) {
  f = without_columns(f, dropped);
  for (std::size_t j = 0; j < f.ncols(); ++j)
    f.set_column(static_cast<int64_t>(j), f.column(j).cast(dtype_global()));
  return f;
}

}  // namespace vennelcore::transformers
