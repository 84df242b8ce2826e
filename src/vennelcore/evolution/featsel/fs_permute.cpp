#include "vennelcore/evolution/featsel/fs_permute.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/learnkit/kfold.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/training/model_factory.h"

namespace vennelcore::evolution {
namespace {

namespace fk = framekit;

fk::NdArray permute_rows(const fk::NdArray& y, const std::vector<std::int64_t>& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (auto r : rows) out.push_back(y.get(static_cast<std::size_t>(r)));
  return fk::NdArray::from_vector(out);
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
    for (std::size_t j = 0; j < p; ++j) {
      const std::vector<std::int64_t> perm = rs.permutation(static_cast<std::int64_t>(Xva.nrows()));
      fk::Frame shuffled = Xva;
      shuffled.set_column(static_cast<std::int64_t>(j), Xva.column(static_cast<std::int64_t>(j)).take(perm));
      const double s = score(shuffled);
      double loss = a_.maximize ? base - s : s - base;
      if (std::isnan(loss)) loss = 0.0;
      loss_[j] += loss / static_cast<double>(folds.size());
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
