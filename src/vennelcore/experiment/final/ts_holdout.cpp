/*
 * Fits a fresh model per time split, predicts that split's validation rows into one row-major
 * buffer sized for the whole training set, and writes the buffer as two files. Rows outside the
 * predicted windows stay NaN. HoldoutTimeBank decides after a split whether another may start, so
 * running out of time still yields files, with fewer rows filled. The fitted model file of a split
 * is deleted as soon as its predictions exist or have failed.
 */
#include "vennelcore/experiment/final/ts_holdout.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/experiment/outputs/frame_paths.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

namespace fk = framekit;

HoldoutTimeBank::HoldoutTimeBank(double minutes) : seconds_(minutes * 60.0) {
  // The negated test also catches NaN, which a plain <= 0 would let through.
  if (!(seconds_ > 0)) seconds_ = 86400.0;
}

std::int64_t HoldoutTimeBank::minutes_left() const {
  return static_cast<std::int64_t>(std::ceil(seconds_ / 60.0));
}

bool HoldoutTimeBank::spend(double elapsed) {
  seconds_ -= elapsed;
  // Compares what is left after the deduction with the split just done, taken as the forecast for
  // the next. From 600 s, a split of 250 s leaves 350 and goes on; a second leaves 100, less than
  // 250, and stops.
  return !(seconds_ < elapsed);
}

std::vector<std::string> make_ts_holdout_predictions(const TsHoldoutRequest& r) {
  if (r.tsgi == nullptr || r.tsgi->holdout_predictions_timebank == 0) return {};
  const auto tsp = r.tsgi->properties();
  VZ_ASSERT(tsp != nullptr, "the time-series record holds no time-series properties");
  const std::int64_t gap = r.tsgi->pred_gap, horizon = r.tsgi->pred_periods;
  const fk::Frame& X = *r.train_X;
  std::int64_t n_splits = tsp->max_n_splits(nullptr, gap, horizon, 0.0, "vertical");
  const transformers::TimeSplits splits = tsp->n_train_valid_splits(X, n_splits, gap, horizon, 0.0, "vertical");
  HoldoutTimeBank bank(r.tsgi->holdout_predictions_timebank);
  // From here the count is that of the splits really made, not the maximum asked for, so the
  // progress total matches the loop.
  n_splits = static_cast<std::int64_t>(splits.size());
  const auto clock = r.clock ? r.clock : [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const std::size_t n = X.nrows(), k_cols = static_cast<std::size_t>(std::max<std::int64_t>(r.num_classes, 1));
  // Row r starts at r * k_cols: with 3 classes, row 7 fills cells 21 to 23.
  std::vector<double> preds(n * k_cols, std::numeric_limits<double>::quiet_NaN());
  std::int64_t k = 0, n_preds = 0;
  for (const auto& split : splits) {
    VZ_ASSERT(!split.empty(), "a time-based split without a pair");
    const auto& [tr_idx, va_idx] = split.front();
    ++k;
    if (r.progress)
      r.progress("update", core::pyformat(final_msg::kTsHoldoutProgress,
                                          {Value(k), Value(n_splits), Value(bank.minutes_left())}));
    const double t0 = clock();
    std::unique_ptr<models::MainModel> model =
        models::make_model(r.model_type, r.context, r.unfitted_pipeline_path, std::nullopt, r.param.as_dict());
    const fk::Frame train_rows = X.rows(tr_idx);
    FitOneRequest fr;
    fr.context = r.context;
    fr.logger = r.logger;
    fr.model = model.get();
    fr.X = &train_rows;
    fr.y = evolution::take_rows(*r.train_y, tr_idx);
    // Two checks, since both the pointer and the optional behind it may be empty.
    if (r.train_w && *r.train_w) fr.w = evolution::take_rows(**r.train_w, tr_idx);
    fr.kwargs = r.kwargs;
    const FitOneResult fitted = fit_one(fr);
    const fk::Frame valid_rows = X.rows(va_idx);
    fk::NdArray p;
    try {
      p = predict_one(r.context, r.logger, r.classification, r.model_type, fitted.model_path, &valid_rows, r.kwargs);
    } catch (...) {
      // The model file must go on this path too, or a failed prediction would leave it on disk.
      storage::remove(std::optional<std::string>(fitted.model_path));
      throw;
    }
    storage::remove(std::optional<std::string>(fitted.model_path));
    VZ_ASSERT(p.rows() == va_idx.size(), "holdout predictions and validation rows differ in number");
    for (std::size_t i = 0; i < va_idx.size(); ++i) {
      double* row = &preds[static_cast<std::size_t>(va_idx[i]) * k_cols];
      // A binary model may give one column, p of the second class; 0.3 is stored as 0.7, 0.3.
      if (k_cols == 2 && (p.ndim() == 1 || p.cols() == 1)) {
        row[0] = 1.0 - p.get(i);
        row[1] = p.get(i);
      } else if (k_cols == 1) {
        row[0] = p.ndim() == 1 ? p.get(i) : p.get(i, 0);
      } else {
        for (std::size_t j = 0; j < k_cols; ++j) row[j] = p.get(i, j);
      }
    }
    n_preds += static_cast<std::int64_t>(va_idx.size());
    // Covers building, fitting, predicting and storing, so the bank pays for the whole split.
    const double elapsed = clock() - t0;
    logging::loggerinfo(r.logger, core::pyformat(final_msg::kTsHoldoutSplitTook, {Value(k), Value(n_splits), Value(elapsed)}));
    if (!bank.spend(elapsed)) {
      logging::loggerinfo(r.logger, std::string(final_msg::kTsHoldoutStopped));
      break;
    }
  }
  logging::loggerinfo(r.logger, core::pyformat(final_msg::kTsHoldoutCreated, Value(n_preds)));
  const std::string bin = get_df_path(r.tmp_dir, "train_preds_bin");
  const std::string csv = get_df_path(r.tmp_dir, "train_preds_csv");
  const fk::Frame frame =
      fk::to_frame(fk::NdArray::from_vector(preds, n, k_cols), evolution::preds_columns(r.target, r.labels));
  logging::loggerinfo(r.logger, core::pyformat(final_msg::kTrainCsv, Value(csv)));
  storage::write_datacsv(frame, csv);
  logging::loggerinfo(r.logger, core::pyformat(final_msg::kTsTrainBin, Value(bin)));
  storage::write_dataframe(frame, bin);
  // The csv path comes first, though callers may expect the order of neither.
  return {csv, bin};
}

}  // namespace vennelcore::experiment
