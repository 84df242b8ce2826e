/*
 * Shrinks the training and validation frames to a share of their columns when a fit has to be
 * repeated with less memory. The share comes from a feature limit, taken from the model parameters
 * or from an installable estimator, and falls further with each retry. Newly chosen names join the
 * caller's drop list, and the listed columns that exist are then deleted from both frames. The
 * estimator sits in a process-wide slot behind a mutex, and install_training_hooks makes the same
 * reduction available to the XGBoost model on copies of its frames.
 */
#include "vennelcore/models/training/feature_reduction.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/models/xgboost/model.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = training_messages;

namespace {

// Guards the estimator slot returned by hook(). Both are function-local statics, built on first
// use, so they work even when called while other static objects are still being initialised.
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
NfeaturesMaxFn& hook() {
  static NfeaturesMaxFn fn;
  return fn;
}

Value names_list(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

std::string shape_text(const fk::Frame& f) {
  return "(" + std::to_string(f.nrows()) + ", " + std::to_string(f.ncols()) + ")";
}

}  // namespace

// Takes effect for later reductions; one that has already copied the old estimator finishes with
// it.
void set_nfeatures_max_estimator(NfeaturesMaxFn fn) {
  std::lock_guard lock(hook_mutex());
  hook() = std::move(fn);
}

std::vector<std::string> reduce_features_X(const MainModel& model, fk::Frame& X,
                                           std::optional<fk::Frame>& valid_X, const Value& model_params,
                                           std::int64_t reduce_count,
                                           std::vector<std::string>& output_features_to_drop_more,
                                           const logging::LoggerArg& logger) {
  return reduce_features_X(model.reduce_features_if_should, X, valid_X, model_params, reduce_count,
                           output_features_to_drop_more, logger);
}

void install_training_hooks() {
  set_reduce_features_hook([](const fk::Frame& X, const std::optional<fk::Frame>& valid_X,
                              const Value& model_params, std::int64_t reduce_count,
                              const std::vector<std::string>& drop, const logging::LoggerArg& logger) {
    // The hook receives constant frames, so the reduction works on copies held in the result. The
    // call extends the copied list in place, and its return value, the distinct names that were
    // columns of X, then replaces that list.
    ReducedFeatures out{.X = X, .valid_X = valid_X, .output_features_to_drop_more = drop};
    out.output_features_to_drop_more = reduce_features_X(true, out.X, out.valid_X, model_params, reduce_count,
                                                         out.output_features_to_drop_more, logger);
    return out;
  });
}

std::vector<std::string> reduce_features_X(bool reduce_features_if_should, fk::Frame& X,
                                           std::optional<fk::Frame>& valid_X, const Value& model_params,
                                           std::int64_t reduce_count,
                                           std::vector<std::string>& output_features_to_drop_more,
                                           const logging::LoggerArg& logger) {
  // With the switch off, the frames and the list stay untouched and nothing is estimated.
  if (!reduce_features_if_should) return output_features_to_drop_more;
  const utils::DataShape train_shape{static_cast<std::int64_t>(X.nrows()),
                                     static_cast<std::int64_t>(X.ncols())};
  std::optional<utils::DataShape> valid_shape;
  if (valid_X)
    valid_shape = utils::DataShape{static_cast<std::int64_t>(valid_X->nrows()),
                                   static_cast<std::int64_t>(valid_X->ncols())};

  std::int64_t nfeatures_max = 0;
  if (model_params.is_dict() && model_params.contains("nfeatures_max")) {
    nfeatures_max = model_params.get("nfeatures_max").as_int();
    logging::print_debug(pyformat(msg::kPrecomputedNfeatures, nfeatures_max));
  } else {
    // The estimator is copied under the lock and called after its release. A slow estimate
    // therefore holds up no other thread, and an estimator may itself call
    // set_nfeatures_max_estimator without locking the mutex twice.
    NfeaturesMaxFn fn;
    {
      std::lock_guard lock(hook_mutex());
      fn = hook();
    }
    nfeatures_max = fn ? fn(train_shape, valid_shape, model_params) : train_shape.second;
    logging::print_debug(pyformat(msg::kNewlyComputedNfeatures, nfeatures_max));
  }

  const auto& cfg = config::config();
  const bool by_genes = cfg.get_bool("reduce_by_genes");
  const bool randomly = cfg.get_bool("reduce_randomly");
  // Clamped to the range 0 to 1, so that a misconfigured value cannot make the share grow from one
  // retry to the next.
  const double f = std::max(0.0, std::min(cfg.get_double("reduce_by_fraction"), 1.0));
  const double keep_default = cfg.get_double("keep_fraction_default");

  double keep_fraction = keep_default;
  // With a count of zero the default share applies alone and the feature limit has no influence on
  // the drop.
  if (reduce_count != 0) {
    // The share of a frame without columns is not defined: such a frame
    // cannot be reduced.
    if (X.ncols() == 0) throw ValueError(msg::kNoColumnsToReduce);
    const double local =
        std::min(static_cast<double>(nfeatures_max) / static_cast<double>(X.ncols()), keep_default);
    // The first retry keeps the local share and each later one takes off f times that share. With
    // a limit of 50, 100 columns, a default share of 1.0 and f of 0.5, local is 0.5, and counts 1,
    // 2 and 3 keep 0.5, 0.25 and 0.
    keep_fraction = std::min(1.0, std::max(0.0, local * (1.0 - f * static_cast<double>(reduce_count - 1))));
    logging::loggerdebug(logger, pyformat(msg::kReducingAt, reduce_count, keep_fraction, local, keep_fraction,
                                          static_cast<std::int64_t>(X.ncols()), nfeatures_max));
  }

  // Copied before any deletion, because the indices chosen below and the membership test both
  // refer to the columns as they were on entry.
  const std::vector<std::string> names = X.names();
  Value all_size;
  Value drop_size_v;
  std::vector<std::string> result;
  // In this mode no column is deleted here; the carried list goes back to the caller as it came.
  if (by_genes) {
    result = output_features_to_drop_more;
  } else {
    if (keep_fraction < 1.0) {
      const auto all = static_cast<std::int64_t>(names.size());
      // The cast rounds down, so 10 columns at a share of 0.75 give 2.5 and drop 2. The cap leaves
      // one column even at a share of 0; a frame without columns gets -1 here, which the test for
      // a positive drop skips.
      std::int64_t drop = static_cast<std::int64_t>(static_cast<double>(all) * (1.0 - keep_fraction));
      drop = std::min(drop, all - 1);
      all_size = all;
      drop_size_v = drop;
      if (drop > 0) {
        if (randomly) {
          auto& np = core::process_rng().numpy();
          for (std::int64_t i : np.choice(all, drop))
            output_features_to_drop_more.push_back(names[static_cast<std::size_t>(i)]);
        } else {
          // Takes the trailing columns by position: 10 columns with a drop of 2 lose indices 8 and
          // 9.
          for (std::int64_t i = all - drop; i < all; ++i)
            output_features_to_drop_more.push_back(names[static_cast<std::size_t>(i)]);
        }
      }
    }
    const std::set<std::string> columns(names.begin(), names.end());
    std::set<std::string> seen;
    // The carried list may name columns that X lacks or name one twice. Each existing column is
    // kept once, in order of first appearance, which also makes the size comparison below
    // meaningful.
    for (const auto& n : output_features_to_drop_more)
      if (columns.count(n) && seen.insert(n).second) result.push_back(n);
    // Carried and new names together can cover the whole frame, despite the cap above. The first
    // listed column is then spared: with columns a and b and the list a, b, only b is deleted. The
    // caller's list still names both.
    if (!result.empty() && result.size() == columns.size()) result.erase(result.begin());
    if (!result.empty()) {
      X.delete_columns_if_present(result);
      if (X.ncols() == 0) throw ValueError(msg::kNoFeaturesTrain);
      // The validation frame may lack some of the columns, so the names are filtered against it
      // first. It can also run empty while the training frame still has columns, hence its own
      // check.
      if (valid_X) {
        std::vector<std::string> in_valid;
        for (const auto& n : result)
          if (valid_X->has_column(n)) in_valid.push_back(n);
        valid_X->delete_columns_if_present(in_valid);
        if (valid_X->ncols() == 0) throw ValueError(msg::kNoFeaturesValid);
      }
    }
  }

  if (keep_fraction < 1.0) {
    logging::loggerinfo(logger, pyformat(msg::kDoingReduce, reduce_count, keep_fraction,
                                         static_cast<std::int64_t>(result.size())));
    if (cfg.get_bool("debug_print"))
      logging::loggerdata(logger,
                          pyformat(msg::kDoingReduceData, reduce_count, keep_fraction, names_list(result)));
    // Both sizes are still null here when the reduction is by genes, since no drop was computed.
    logging::print_debug(pyformat(msg::kMore, core::py_str(all_size), core::py_str(drop_size_v),
                                  static_cast<std::int64_t>(X.ncols()), shape_text(X)));
    logging::loggerdata(
        logger, pyformat(msg::kColumnsSentDt, static_cast<std::int64_t>(X.ncols()), names_list(X.names())));
  }
  return result;
}

}  // namespace vennelcore::models
