#include "vennelcore/evolution/featsel/fs_permute.h"

#include <algorithm>
#include <cmath>

#include "framekit/base/thread_pool.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/learnkit/splitters/kfold.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/system/interrupts.h"

namespace vennelcore::evolution {
namespace {

namespace fk = framekit;

fk::NdArray permute_rows(const fk::NdArray& y, const std::vector<std::int64_t>& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (auto r : rows) out.push_back(y.get(static_cast<std::size_t>(r)));
  return fk::NdArray::from_vector(out);
}

// `perms.size()` copies of X stacked by rows; in copy k the rows of column
// `first + k` are taken in the order `perms[k]`.
fk::Frame stacked_copies(const fk::Frame& X, std::size_t first,
                         const std::vector<std::vector<std::int64_t>>& perms) {
  const std::size_t n = X.nrows(), p = X.ncols(), b = perms.size();
  std::vector<std::int64_t> tiled(n * b);
  for (std::size_t k = 0; k < b; ++k)
    for (std::size_t i = 0; i < n; ++i) tiled[k * n + i] = static_cast<std::int64_t>(i);
  std::vector<fk::Column> cols(p);
  fk::parallel_for(
      0, p,
      [&](std::size_t lo, std::size_t hi) {
        std::vector<std::int64_t> own;
        for (std::size_t j = lo; j < hi; ++j) {
          const fk::Column& c = X.column(static_cast<std::int64_t>(j));
          if (j < first || j >= first + b) {
            cols[j] = c.take(tiled);
            continue;
          }
          own = tiled;
          const auto& perm = perms[j - first];
          std::copy(perm.begin(), perm.end(), own.begin() + static_cast<std::ptrdiff_t>((j - first) * n));
          cols[j] = c.take(own);
        }
      },
      64);
  return fk::Frame(std::move(cols), X.names());
}

// Rows [start, start + count) of predictions (flat or one row per prediction),
// in their own element type.
fk::NdArray row_block(const fk::NdArray& a, std::size_t start, std::size_t count) {
  if (a.dtype() != fk::DType::float32 && a.dtype() != fk::DType::float64)
    return row_block(a.astype(fk::DType::float64), start, count);
  const std::size_t w = a.ndim() == 2 ? a.cols() : 1;
  fk::NdArray out = fk::NdArray::zeros(a.dtype(), a.ndim() == 2 ? fk::Shape{count, w} : fk::Shape{count});
  const std::size_t from = start * w;
  for (std::size_t i = 0; i < count * w; ++i) {
    if (a.dtype() == fk::DType::float32)
      out.set<float>(i, a.at<float>(from + i));
    else
      out.set<double>(i, a.at<double>(from + i));
  }
  return out;
}

}  // namespace

FSPermuteTransformer& FSPermuteTransformer::fit(const fk::Frame& X, const fk::NdArray& y,
                                                const core::Value& labels) {
  const std::size_t n = X.nrows(), p = X.ncols();
  if (p == 0) throw ValueError(std::string(fsmsg::kPermuteNoColumns));
  if (y.size() != n)
    throw ValueError(core::pyformat(fsmsg::kPermuteRows, static_cast<std::int64_t>(n),
                                    static_cast<std::int64_t>(y.size())));
  const metrics::ScorerEntry& scorer = metrics::scorer_entry(a_.score_f);
  const bool regression = a_.num_classes <= 1;
  std::optional<fk::NdArray> codes;
  if (!regression && scorer.takes_labels) {
    std::vector<std::int64_t> c;
    const std::int64_t k = labels.is_sequence() ? static_cast<std::int64_t>(labels.as_list().size())
                                                : std::max<std::int64_t>(a_.num_classes, 2);
    for (std::int64_t i = 0; i < k; ++i) c.push_back(i);
    codes = fk::NdArray::from_vector(c);
  }
  const auto folds = learnkit::kfold_split(
      static_cast<std::int64_t>(n),
      {.n_splits = static_cast<int>(a_.kfolds), .shuffle = true, .random_state = a_.seed});

  // A model needs a run-time context; a caller outside an experiment gives none.
  if (!a_.context) a_.context = system::RundriverRuntimeContext::make(std::nullopt);
  loss_.assign(p, 0.0);
  core::RandomState rs(a_.seed);
  for (const auto& fold : folds) {
    std::unique_ptr<models::MainModel> model;
    if (a_.model) {
      model = a_.model();
    } else {
      if (!a_.params.is_dict()) throw ValueError(std::string(fsmsg::kPermuteNoModel));
      core::Value params = a_.params.deep_copy();
      if (!params.as_dict().find(core::Value("optimal_n_estimators")))
        params.set("optimal_n_estimators", core::Value());
      model = models::get_model_fs(a_.context, params, a_.train_shape, a_.accuracy.value_or(5),
                                   a_.time_tolerance.value_or(5), a_.interpretability.value_or(5));
    }
    const fk::Frame Xtr = X.rows(fold.train);
    const fk::Frame Xva = X.rows(fold.test);
    const fk::NdArray ytr = permute_rows(y, fold.train), yva = permute_rows(y, fold.test);
    model->fit(Xtr, ytr);
    auto score = [&](const fk::Frame& F) {
      const fk::NdArray pred = regression ? model->predict(F) : model->predict_proba(F);
      return scorer.score_f(yva, pred, nullptr, codes ? &*codes : nullptr);
    };
    const double base = score(Xva);
    // The shuffled copies of the validation rows are scored in batches: each
    // batch stacks one copy per column (that column's rows permuted, every
    // other column as it is) and makes one prediction call, so the fixed cost
    // of a call (the model's input checks, the library's matrix) is paid per
    // batch rather than per column. A model predicts each row on its own, so
    // the block of a copy gets what that copy alone would get. The
    // permutations are drawn in column order, as one copy at a time would.
    const std::size_t nva = Xva.nrows();
    const std::size_t per_copy = std::max<std::size_t>(1, nva * p);
    const std::size_t batch = std::clamp<std::size_t>(a_.batch_cells / per_copy, 1, p);
    for (std::size_t j0 = 0; j0 < p; j0 += batch) {
      system::throw_if_interrupted();
      const std::size_t b = std::min(batch, p - j0);
      std::vector<std::vector<std::int64_t>> perms(b);
      for (std::size_t k = 0; k < b; ++k) perms[k] = rs.permutation(static_cast<std::int64_t>(nva));
      const fk::Frame stacked = stacked_copies(Xva, j0, perms);
      const fk::NdArray pred = regression ? model->predict(stacked) : model->predict_proba(stacked);
      for (std::size_t k = 0; k < b; ++k) {
        const double s =
            scorer.score_f(yva, row_block(pred, k * nva, nva), nullptr, codes ? &*codes : nullptr);
        double loss = a_.maximize ? base - s : s - base;
        if (std::isnan(loss)) loss = 0.0;
        loss_[j0 + k] += loss / static_cast<double>(folds.size());
      }
    }
  }
  keep_idx_.clear();
  keep_names_.clear();
  std::size_t best = 0;
  for (std::size_t j = 1; j < p; ++j)
    if (loss_[j] > loss_[best]) best = j;
  for (std::size_t j = 0; j < p; ++j) {
    if (loss_[j] > 0 || j == best) {
      keep_idx_.push_back(static_cast<std::int64_t>(j));
      keep_names_.push_back(X.names()[j]);
    }
  }
  imp_.rows.clear();
  for (std::size_t j = 0; j < p; ++j)
    imp_.rows.push_back({.fi = X.names()[j], .fi_depth = 0, .gain = std::max(0.0, loss_[j])});
  fitted_ = true;
  return *this;
}

const std::vector<std::int64_t>& FSPermuteTransformer::cols_index_to_keep() const {
  if (!fitted_) throw RuntimeError(std::string(fsmsg::kPermuteNotFitted));
  return keep_idx_;
}
const std::vector<std::string>& FSPermuteTransformer::cols_names_to_keep() const {
  if (!fitted_) throw RuntimeError(std::string(fsmsg::kPermuteNotFitted));
  return keep_names_;
}
const models::RawImportance& FSPermuteTransformer::df_imp() const {
  if (!fitted_) throw RuntimeError(std::string(fsmsg::kPermuteNotFitted));
  return imp_;
}

}  // namespace vennelcore::evolution
