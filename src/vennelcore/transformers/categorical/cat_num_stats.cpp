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

std::vector<double> overall_stats(const framekit::Frame& W, const std::vector<framekit::Agg>& aggs) {
  static const std::string kAllName = "___ALL___";
  std::vector<double> out(aggs.size(), NAN);
  if (W.nrows() == 0) return out;
  framekit::Frame all = W;
  all.set_column(kAllName, framekit::Column::from_vector(std::vector<int64_t>(W.nrows(), 0)));
  const framekit::Frame g = framekit::groupby(all, {kAllName}, aggs);
  for (size_t c = 0; c < aggs.size(); ++c) {
    const framekit::Scalar s = g.column(static_cast<int64_t>(c + 1)).get(0);
    out[c] = s.is_na() ? NAN : s.as_double();
  }
  return out;
}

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
  return fmt::format(fmt::runtime(kCatNumDescription), stat, num, listed, num_folds);
}

CatNumNumericCols cat_num_numeric_cols(const core::Value& num_cols) {
  if (!num_cols.is_list()) return {.names = list_of_strings(num_cols, "num_cols")};
  std::vector<std::vector<std::string>> groups;
  CatNumNumericCols out;
  for (const core::Value& e : num_cols.as_list()) {
    if (e.is_list()) {
      groups.push_back(list_of_strings(e, "num_cols"));
    } else {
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
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.is_na(i) ? std::string(na) : std::string(t.str(i));
    out.push_back(framekit::Column::from_strings(v));
  }
  return framekit::Frame(std::move(out), cols);
}

std::string cat_num_working_name(std::size_t j) { return "___NUM" + std::to_string(j) + "___"; }

framekit::Frame cat_num_working(framekit::Frame keys, const framekit::Frame& X,
                                const std::vector<std::string>& cat_cols,
                                const std::vector<std::string>& num_cols, std::optional<double> min_rows,
                                std::string_view unfreq,
                                std::shared_ptr<UnfreqCategoryReplaceTransformer>& replacer) {
  replacer.reset();
  if (min_rows) {
    replacer = std::make_shared<UnfreqCategoryReplaceTransformer>(cat_cols, *min_rows,
                                                                  framekit::Scalar(std::string(unfreq)));
    replacer->fit(keys);
    keys = replacer->transform(keys);
  }
  for (std::size_t j = 0; j < num_cols.size(); ++j)
    keys.set_column(cat_num_working_name(j), X.column(num_cols[j]).cast(dtype_global()));
  return keys;
}

std::vector<std::vector<double>> out_of_fold_stats(const framekit::Frame& W, const std::vector<std::string>& keys,
                                                   const std::vector<framekit::Agg>& aggs,
                                                   const utils::FoldSet& folds) {
  const std::size_t nk = keys.size(), m = aggs.size();
  std::vector<std::vector<double>> out(m, std::vector<double>(W.nrows(), NAN));
  for (const utils::Fold& fold : folds) {
    const framekit::Frame tr = W.rows(fold.train);
    framekit::Frame res = framekit::groupby(tr, keys, aggs);
    const std::vector<double> fold_fill = overall_stats(tr, aggs);
    res.set_key(keys);
    const framekit::Frame te = framekit::join(W.rows(fold.test).select(keys), res);
    for (std::size_t c = 0; c < m; ++c) {
      const framekit::Column v = nan_filled(te.column(nk + c), fold_fill[c]);
      const auto s = v.span<double>();
      for (std::size_t i = 0; i < fold.test.size(); ++i) out[c][static_cast<std::size_t>(fold.test[i])] = s[i];
    }
  }
  return out;
}

framekit::Frame in_output_precision(framekit::Frame f, const std::vector<std::string>& dropped) {
  // A selection keeps the row count when every column is dropped.
  std::vector<std::string> kept;
  for (const std::string& name : f.names()) {
    if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) kept.push_back(name);
  }
  f = f.select(kept);
  for (std::size_t j = 0; j < f.ncols(); ++j)
    f.set_column(static_cast<int64_t>(j), f.column(j).cast(dtype_global()));
  return f;
}

}  // namespace vennelcore::transformers
