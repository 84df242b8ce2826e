/*
 * Runs the two-frame test with a detector that changes as it works: a call to `is_there_imbalance`
 * checks and selects the columns, codes the categorical ones across both frames, builds the
 * stacked halves, then scores them as a whole or column by column. In per-column scoring,
 * categorical columns go through an encoder and the one logistic model held as a member, the
 * others through template models. A call replaces the flagged list and may rewrite the detected
 * categoricals and that logistic model, so calls on one detector must not overlap.
 */
#include "vennelcore/experiment/timeseries/shift_logistic.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/learnkit/estimators/one_hot.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/pools/ordered_threads.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

framekit::NdArray shift_labels(std::size_t ones, std::size_t zeros) {
  std::vector<double> v(ones, 1.0);
  v.resize(ones + zeros, 0.0);
  return framekit::NdArray::from_vector(v);
}

// A code column as the encoder's input: one row per row, codes moved up by
// one so that a missing value (-1) is a category of its own.
learnkit::RowMatrix code_matrix(const framekit::Column& c) {
  // Codes 0, 2 and a missing cell become 1, 3 and 0; a code of -1 also becomes 0, so both forms of
  // missing share one category.
  learnkit::RowMatrix out(static_cast<Eigen::Index>(c.nrows()), 1);
  for (std::size_t i = 0; i < c.nrows(); ++i)
    out(static_cast<Eigen::Index>(i), 0) = c.is_na(i) ? 0.0 : c.get(i).as_double() + 1;
  return out;
}

}  // namespace

// The training frame is kept whole here, without the cell limit of the first detector. `columns_`
// reads the argument `train_X`, as the member `train_X_` is declared after it and not yet built.
TrainTestImbalanceDetectorv2::TrainTestImbalanceDetectorv2(
    ShiftModelTemplate model, const framekit::Frame& train_X, bool per_column, bool check_reduced_features,
    std::optional<std::vector<std::string>> columns, std::optional<std::vector<std::string>> categoricals,
    double p_value, std::int64_t seed, int n_jobs, bool verbose)
    : model_(std::move(model)),
      logit_model_(learnkit::LbfgsLogisticParams{.C = 1.0}),
      columns_(columns ? std::move(*columns) : train_X.names()),
      train_X_(train_X),
      p_value_(p_value < 0 ? 0.01 : p_value),
      verbose_(verbose),
      n_jobs_(n_jobs),
      per_column_(per_column),
      check_reduced_features_(check_reduced_features),
      seed_(seed) {
  // An empty list counts as none given: the text columns are then looked up at each test. A given
  // list stays fixed for the detector's life and forces per-column scoring, the one path that uses
  // the encoder.
  if (categoricals && !categoricals->empty()) {
    categoricals_ = std::move(categoricals);
    set_categoricals_ = true;
    per_column_ = true;
  }
}

LogisticImbalanceResult TrainTestImbalanceDetectorv2::is_there_imbalance(const framekit::Frame& test_X,
                                                                         std::optional<std::string> name_in) {
  // Replaced before the checks, so a test that throws leaves an empty list and not the previous
  // result.
  imbalanced_columns_ = std::make_shared<std::vector<ImbalancedColumn>>();
  const std::string name = name_in.value_or("test");
  const std::string default_message = fmt::format(fmt::runtime(m::kLogitNoShift), name);
  LogisticImbalanceResult out;
  out.message = default_message;
  // The second frame is checked first: a column absent from both is reported as missing from the
  // second one.
  for (const auto& c : columns_)
    if (!test_X.has_column(c))
      throw AssertionError(core::pyformat(m::kLogitTrainingMissing, {Value(c), Value(name)}));
  if (set_categoricals_)
    for (const auto& c : *categoricals_)
      if (!test_X.has_column(c))
        throw AssertionError(core::pyformat(m::kLogitCategoricalMissing, {Value(c), Value(name)}));
  const auto ntrain = train_X_.nrows();
  for (const auto& c : columns_)
    if (!train_X_.has_column(c))
      throw KeyError(core::pyformat(m::kShiftColumnMissing, {Value(c), Value("train")}));
  // Only the columns under test take part: a training column the second
  // frame does not hold would tell the frames apart by itself.
  framekit::Frame df_train = train_X_.select(columns_);
  framekit::Frame df_test = test_X.select(columns_);
  // Without given categoricals, the text columns of the training copy: only
  // those under test, like the copy itself.
  if (!set_categoricals_) {
    std::vector<std::string> text;
    for (const auto& c : df_train.names())
      if (df_train.column(c).ltype() == framekit::LType::str) text.push_back(c);
    categoricals_ = std::move(text);
  }
  const auto& categoricals = *categoricals_;
  // A column that is text in one frame only has no codes the two frames could
  // share: it is refused by name rather than stacked.
  for (const auto& c : categoricals) {
    // The copies hold just `columns_`, so a given categorical outside them ends here even when
    // both frames have it.
    if (!df_train.has_column(c))
      throw KeyError(core::pyformat(m::kShiftColumnMissing, {Value(c), Value(name)}));
    // Both text or both not: a numeric column given as categorical passes and is coded by value
    // like text.
    const bool text = df_train.column(c).ltype() == framekit::LType::str;
    if (text != (df_test.column(c).ltype() == framekit::LType::str))
      throw InvalidDataError(core::pyformat(m::kLogitNotString, {Value(c), Value(name)}));
  }
  if (!categoricals.empty()) {
    std::vector<std::function<std::vector<std::int64_t>()>> tasks;
    for (const auto& c : categoricals) {
      const framekit::Column stacked =
          framekit::rbind({df_train.select_one(c), df_test.select_one(c)}).column(0);
      tasks.emplace_back([stacked] { return framekit::pandas::factorize(stacked).codes; });
    }
    const auto codes = pools::run_in_order<std::vector<std::int64_t>>(n_jobs_, std::move(tasks));
    for (std::size_t k = 0; k < categoricals.size(); ++k) {
      const auto& all = codes[k];
      const auto split = all.begin() + static_cast<std::ptrdiff_t>(ntrain);
      df_train.set_column(categoricals[k],
                          framekit::Column::from_vector(std::vector<std::int64_t>(all.begin(), split)));
      df_test.set_column(categoricals[k],
                         framekit::Column::from_vector(std::vector<std::int64_t>(split, all.end())));
    }
  }

  const auto half1 = learnkit::shuffle_split(static_cast<std::int64_t>(df_train.nrows()), 0.5, seed_);
  const auto half2 = learnkit::shuffle_split(static_cast<std::int64_t>(df_test.nrows()), 0.5, seed_);
  // Both copies were selected by `columns_`, so their columns already line up and need no matching
  // before stacking.
  const framekit::Frame x_train = framekit::rbind({df_train.rows(half1.train), df_test.rows(half2.train)});
  const framekit::Frame x_test = framekit::rbind({df_train.rows(half1.test), df_test.rows(half2.test)});
  const auto y_train = shift_labels(half1.train.size(), half2.train.size());
  const auto y_test = shift_labels(half1.test.size(), half2.test.size());
  const auto y_train_v =
      std::vector<double>(y_train.values<double>().begin(), y_train.values<double>().end());

  if (!per_column_) {
    auto model = model_.build();
    model->fit(x_train, y_train);
    // The whole frame is scored by the model's 0/1 labels, as the first
    // variant scores them.
    const auto preds = model->predict(x_test);
    if (check_reduced_features_) out.imp_features = models::imp_features(*model, columns_);
    model->free_gpu();
    const double auc = metrics::def_auc(y_test, preds);
    if (verbose_) logging::print_debug(core::pyformat(m::kShiftAucDebug, Value(auc)));
    // `p_value_` acts as a bound on the AUC: at 0.55 a score of 0.6 is flagged and 0.55 itself is
    // not. The list of flagged columns stays empty on this path.
    if (auc > p_value_) {
      out.has_significant_difference = true;
      out.message = core::pyformat(m::kLogitWhole, {Value(name), Value(auc)});
    }
    return out;
  }

  for (const auto& col : columns_) {
    const bool categorical = std::find(categoricals.begin(), categoricals.end(), col) != categoricals.end();
    const std::string kind = categorical ? "categorical" : "numeric";
    framekit::NdArray preds;
    if (categorical) {
      // Fitted on the fitting half alone, so it is `handle_unknown` that lets the scoring half
      // hold new categories. `sparse` must stay on: `std::get` below asks for the sparse matrix
      // and throws on another kind.
      learnkit::OneHotEncoder one(learnkit::OneHotParams{.sparse = true, .handle_unknown = "ignore"});
      const learnkit::Data train_codes(code_matrix(x_train.column(col)));
      one.fit(train_codes, {});
      const learnkit::Data mini_x = one.transform(train_codes);
      logit_model_.fit(std::get<learnkit::SparseRowMatrix>(mini_x), y_train_v);
      const learnkit::Data encoded = one.transform(learnkit::Data(code_matrix(x_test.column(col))));
      const learnkit::RowMatrix p = logit_model_.predict_proba(std::get<learnkit::SparseRowMatrix>(encoded));
      std::vector<double> p1(static_cast<std::size_t>(p.rows()));
      // Column 1 is the probability of label 1, the training rows, as the classes stand in
      // ascending order. Categorical columns are thus ranked by probability, where the template
      // models give 0/1 labels.
      for (Eigen::Index i = 0; i < p.rows(); ++i) p1[static_cast<std::size_t>(i)] = p(i, 1);
      preds = framekit::NdArray::from_vector(p1);
    } else {
      // A plain fit: it gives its GPU slots back before the prediction. The
      // column is scored by the model's 0/1 labels, as the whole frame is.
      auto model = model_.build();
      model->fit(x_train.select_one(col), y_train);
      preds = model->predict(x_test.select_one(col));
    }
    const double auc = metrics::def_auc(y_test, preds);
    if (verbose_)
      logging::print_debug(core::pyformat(m::kShiftSummary, {Value(col), Value(kind), Value(auc)}));
    // Also skips a NaN score. Flagged columns are recorded in the order of `columns_`, not ranked
    // by AUC.
    if (!(auc > p_value_)) continue;
    out.has_significant_difference = true;
    imbalanced_columns_->push_back({.name = col, .kind = kind, .auc = auc});
    const std::string line = core::pyformat(m::kLogitFeature, {Value(name), Value(col), Value(auc)});
    out.message = out.message == default_message ? line : out.message + "\n" + line;
  }
  return out;
}

}  // namespace vennelcore::experiment
