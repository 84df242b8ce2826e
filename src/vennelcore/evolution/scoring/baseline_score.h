#pragma once
// A stand-alone reference score beside the search's: percentile buckets,
// mean imputation and standardisation, then one XGBoost booster trained
// with early stopping against the test set.

#include <cstdint>
#include <utility>
#include <variant>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace vennelcore::evolution {

// The best test score and the booster, or with `return_imp` its full
// importance table (feature interactions up to depth 5 over the trees up to
// the best round, 14 per level, named by the pipeline's output columns).
// `param` must hold "early_stopping_rounds", "early_stopping_threshold" and
// "early_stopping_limit" (KeyError otherwise); all its entries reach the
// booster. `seed_val` is accepted and not used.
std::pair<double, std::variant<models::XgbEstimator, models::FullImportance>> get_TervikModel_score(
    const core::Value& param, const framekit::Frame& train_X, const framekit::NdArray& train_y,
    const framekit::Frame& test_X, const framekit::NdArray& test_y, std::int64_t seed_val = 0,
    bool return_imp = false);

}  // namespace vennelcore::evolution
