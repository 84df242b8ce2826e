/*
 * Tells two frames apart with classifiers and turns their skill into a verdict on distribution
 * shift. A test samples the second frame as the constructor sampled the training frame, gives text
 * columns codes common to both, halves each frame and stacks the halves with labels to match. Then
 * either one model scores all columns and the test returns, or a fresh model per column fills a
 * list of AUCs that is ranked, reported and used to choose columns to drop. The steps share row
 * and column positions, so codes, labels and scores must stay in the order they were made.
 */
#include "vennelcore/experiment/timeseries/shift.h"

#include <algorithm>
#include <functional>
#include <set>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

std::unique_ptr<models::MainModel> ShiftModelTemplate::build() const {
  // A copy per model: no fit ever writes into the template's map.
  return models::make_model(class_name, context, std::nullopt, std::nullopt, Value(params).deep_copy().as_dict());
}

// The row quota is the cell limit divided by the column count, rounded down: with a limit of 1000,
// 50 rows of 30 columns are 1500 cells, so 33 rows (990 cells) stay. A frame within the limit
// comes back whole and takes nothing from the process generator; one with more columns than the
// limit keeps no row.
framekit::Frame sample_to_cell_limit(const framekit::Frame& X) {
  const double limit = config::config().get_double("aux_threshold_data_size_large");
  const auto n = static_cast<std::int64_t>(X.nrows());
  const auto mcols = static_cast<double>(X.ncols());
  if (static_cast<double>(n) * mcols <= limit) return X;
  const auto k = std::min<std::int64_t>(n, static_cast<std::int64_t>(limit / mcols));
  auto keep = core::process_rng().numpy().choice(n, k, false);
  std::sort(keep.begin(), keep.end());
  return X.rows(keep);
}

// The AUC thresholds are read from the configuration once, here, and the training rows are sampled
// once, so later tests on this detector meet the same bounds and the same training rows. The
// second frame is sampled anew in each test.
TrainTestImbalanceDetector::TrainTestImbalanceDetector(ShiftModelTemplate model, const framekit::Frame& train_X,
                                                       bool per_column, std::optional<std::vector<std::string>> columns,
                                                       bool check_reduced_features, std::int64_t seed, int n_jobs,
                                                       bool verbose)
    : auc_detect_threshold_(config::config().get_double("detect_features_distribution_shift_threshold_auc")),
      auc_drop_threshold_(config::config().get_double("drop_features_distribution_shift_threshold_auc")),
      model_(std::move(model)),
      train_X_(sample_to_cell_limit(train_X)),
      verbose_(verbose),
      n_jobs_(n_jobs),
      per_column_(per_column),
      check_reduced_features_(check_reduced_features),
      seed_(seed) {
  // Set in the body because `columns_` is declared before `train_X_`: an initializer would run
  // first and read the names of a frame not yet built.
  columns_ = columns ? *columns : train_X_.names();
}

namespace {

struct Adversarial {
  framekit::Frame x_train, x_test;
  framekit::NdArray y_train, y_test;
};

// Sets the process title for the scope and puts the saved one back on
// every exit, an error included.
class ShiftTitle {
 public:
  ShiftTitle() : saved_(system::get_proctitle()) {}
  // An exception leaving a destructor ends the process, so a failure to restore the title is
  // swallowed.
  ~ShiftTitle() {
    try {
      system::set_proctitle(saved_);
    } catch (...) {
    }
  }
  ShiftTitle(const ShiftTitle&) = delete;
  ShiftTitle& operator=(const ShiftTitle&) = delete;
  // The suffix goes on the saved title, not the current one, so repeated calls replace each other
  // instead of piling up.
  void show(const std::string& suffix) const { system::set_proctitle(saved_ + suffix); }

 private:
  std::string saved_;
};

// labels(2, 1) gives 1, 1, 0. The ones come first because the halves are stacked with the training
// rows on top.
framekit::NdArray labels(std::size_t ones, std::size_t zeros) {
  std::vector<double> v(ones, 1.0);
  v.resize(ones + zeros, 0.0);
  return framekit::NdArray::from_vector(v);
}

}  // namespace

ImbalanceResult TrainTestImbalanceDetector::is_there_imbalance(
    const framekit::Frame& test_X, std::optional<std::string> name1, std::optional<std::string> name2,
    const std::shared_ptr<logging::Logger>& logger) const {
  return process::trace_call("is_there_imbalance", {},
                             [&] { return is_there_imbalance_body(test_X, name1, name2, logger); });
}

ImbalanceResult TrainTestImbalanceDetector::is_there_imbalance_body(
    const framekit::Frame& test_in, const std::optional<std::string>& name1,
    const std::optional<std::string>& name2, const std::shared_ptr<logging::Logger>& logger) const {
  ImbalanceResult out;
  // Nothing to test: the result carries an empty message, not the no-shift text.
  if (columns_.empty()) return out;
  pools::check_no_xgboost_or_lightgbm();
  const framekit::Frame test_X = sample_to_cell_limit(test_in);
  const std::string n1 = name1.value_or("training"), n2 = name2.value_or("test");
  // Also marks a message not yet replaced: the per-column loop compares against it to decide
  // between setting and appending.
  const std::string default_message = core::pyformat(m::kNoShift, {Value(n1), Value(n2)});
  out.message = default_message;
  for (const auto& c : columns_)
    if (!test_X.has_column(c))
      throw AssertionError(core::pyformat(m::kShiftColumnMissing, {Value(core::py_repr(Value(c))), Value(n2)}));
  // Counted after sampling: in a stacked column the training codes end at this position and the
  // second frame's begin.
  const auto ntrain = train_X_.nrows();
  // The training frame with every column it has; callers build a detector
  // on a frame of its `columns` (a column outside them fails below, in the
  // frame library).
  framekit::Frame df_train = train_X_;
  framekit::Frame df_test = test_X.select(columns_);
  std::vector<std::string> categoricals;
  for (const auto& c : df_train.names())
    if (df_train.column(c).ltype() == framekit::LType::str) categoricals.push_back(c);
  for (const auto& c : categoricals)
    if (df_test.column(c).ltype() != framekit::LType::str) {
      logging::loggerdata(logger, df_test.select_one(c).to_string());
      throw InvalidDataError(core::pyformat(m::kShiftNotString, Value(core::py_repr(Value(c)))));
    }
  // Codes shared by both frames, numbered over the training rows first;
  // a text seen only in the second frame is coded, not refused.
  if (!categoricals.empty()) {
    std::vector<std::function<std::vector<std::int64_t>()>> tasks;
    for (const auto& c : categoricals) {
      // With training rows b, a, b and second rows a, c the stacked column is coded 0, 1, 0, 1, 2.
      // Coding the frames apart could give one text two codes, and the models would see a shift
      // that is not there. The task captures the column by value, since `stacked` ends with the
      // loop step.
      const framekit::Column stacked =
          framekit::rbind({df_train.select_one(c), df_test.select_one(c)}).column(0);
      tasks.emplace_back([stacked] { return framekit::pandas::factorize(stacked).codes; });
    }
    const auto codes = pools::run_in_order<std::vector<std::int64_t>>(n_jobs_, std::move(tasks));
    // codes[k] belongs to categoricals[k]; in the example above the cut at `ntrain` hands 0, 1, 0
    // to the training frame and 1, 2 to the second.
    for (std::size_t k = 0; k < categoricals.size(); ++k) {
      const auto& all = codes[k];
      df_train.set_column(categoricals[k], framekit::Column::from_vector(std::vector<std::int64_t>(
                                               all.begin(), all.begin() + static_cast<std::ptrdiff_t>(ntrain))));
      df_test.set_column(categoricals[k], framekit::Column::from_vector(std::vector<std::int64_t>(
                                              all.begin() + static_cast<std::ptrdiff_t>(ntrain), all.end())));
    }
    // Both frames in the detector's order, each with the names it holds.
    const auto in_order = [this](const framekit::Frame& f) {
      std::vector<std::string> keep;
      for (const auto& c : columns_)
        if (f.has_column(c)) keep.push_back(c);
      return f.select(keep);
    };
    df_train = in_order(df_train);
    df_test = in_order(df_test);
  }
  // Rows stacked with their columns matched by name, in the training
  // frame's order; frames of other names fail in the frame library.
  const auto stack = [](const framekit::Frame& a, const framekit::Frame& b) {
    const std::set<std::string> na(a.names().begin(), a.names().end()), nb(b.names().begin(), b.names().end());
    return framekit::rbind({a, na == nb ? b.select(a.names()) : b});
  };
  const auto half1 = learnkit::shuffle_split(static_cast<std::int64_t>(df_train.nrows()), 0.5, seed_);
  const auto half2 = learnkit::shuffle_split(static_cast<std::int64_t>(df_test.nrows()), 0.5, seed_);
  Adversarial a;
  a.x_train = stack(df_train.rows(half1.train), df_test.rows(half2.train));
  a.x_test = stack(df_train.rows(half1.test), df_test.rows(half2.test));
  a.y_train = labels(half1.train.size(), half2.train.size());
  a.y_test = labels(half1.test.size(), half2.test.size());

  // One model for all columns. Importances are taken from the fitted model before its GPU slots
  // go, whether or not the AUC passes the threshold; `drop_features` stays empty on this path.
  if (!per_column_) {
    pools::check_no_xgboost_or_lightgbm();
    auto model = model_.build();
    model->fit(a.x_train, a.y_train);
    const auto preds = model->predict(a.x_test);
    pools::check_no_xgboost_or_lightgbm();
    if (check_reduced_features_) out.imp_features = models::imp_features(*model, columns_);
    model->free_gpu();
    pools::check_no_xgboost_or_lightgbm();
    const double auc = metrics::def_auc(a.y_test, preds);
    if (verbose_) logging::print_debug(core::pyformat(m::kShiftAucDebug, Value(auc)));
    if (auc > auc_detect_threshold_) {
      out.has_significant_difference = true;
      out.message = core::pyformat(m::kShiftWhole, {Value(n1), Value(n2), Value(auc)});
    }
    return out;
  }

  std::vector<double> aucs;
  {
    const ShiftTitle title;
    const auto ncols = static_cast<std::int64_t>(columns_.size());
    for (std::int64_t coli = 0; coli < ncols; ++coli) {
      const auto& col = columns_[static_cast<std::size_t>(coli)];
      title.show(core::pyformat(m::kShiftTitle, {Value(coli), Value(ncols)}));
      if (verbose_)
        logging::loggerdata(logger, core::pyformat(m::kShiftChecking, {Value(col), Value(coli + 1), Value(ncols)}));
      auto model = model_.build();
      models::FitArgs args;
      args.kwargs.set(Value("fit_model"), Value(true));
      model->fit(a.x_train.select_one(col), a.y_train, args);
      const auto preds = model->predict(a.x_test.select_one(col));
      model->free_gpu();
      aucs.push_back(metrics::def_auc(a.y_test, preds));
    }
  }
  std::vector<std::size_t> order(columns_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Column positions are ranked, not the scores, so names and AUCs remain matched. AUCs of 0.6,
  // 0.9, 0.6 give the order 1, 0, 2: the stable sort leaves ties in column order.
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return aucs[x] > aucs[y]; });
  // The lower of the two bounds, so that a column due for dropping is reported even if the drop
  // threshold lies below the detection one.
  const double report = std::min(auc_drop_threshold_, auc_detect_threshold_);
  const auto min_features = config::config().get_int("drop_features_distribution_shift_min_features");
  Value::List verbose_list;
  const std::set<std::string> cats(categoricals.begin(), categoricals.end());
  for (auto i : order) {
    const auto& col = columns_[i];
    const double auc = aucs[i];
    if (verbose_)
      verbose_list.emplace_back(core::pyformat(
          m::kShiftSummary, {Value(col), Value(cats.contains(col) ? "categorical" : "numeric"), Value(auc)}));
    // `continue`, not `break`: weaker columns still go into the verbose summary. The negated test
    // also passes over a NaN score.
    if (!(auc > report)) continue;
    std::string dropping;
    // Columns arrive from the highest AUC down, so the quota goes to the most telling ones. With
    // 10 columns and a minimum of 3 the test holds for 0 to 6 columns already dropped, so at most
    // 7 go; a column past the quota is still reported, without the dropping note.
    if (auc > auc_drop_threshold_ &&
        static_cast<std::int64_t>(out.drop_features.size()) + min_features < static_cast<std::int64_t>(columns_.size())) {
      dropping = std::string(m::kShiftDropping);
      out.drop_features.push_back(col);
    }
    out.has_significant_difference = true;
    const std::string line = core::pyformat(m::kShiftFeature, {Value(n1), Value(n2), Value(col), Value(auc), Value(dropping)});
    out.message = out.message == default_message ? line : out.message + "\n" + line;
  }
  logging::loggerdata(logger, Value::list(std::move(verbose_list)));
  return out;
}

}  // namespace vennelcore::experiment
