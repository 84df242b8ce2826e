/*
 * Turns a model record plus training and test frames into a directory of scores, group listings,
 * contributions and logs. Five phase functions run in a fixed order and hand results on through
 * one TsRun: entry joins and samples the rows, the model phase adds predictions, the next writes
 * the joined frame and derives the test window, the horizon phase scores over time and picks the
 * window's rows, and the last scores groups, writes contributions and archives the logs. Later
 * phases rely on fields set by earlier ones. Bad input ends the run with an exception, while a
 * failing metric is only logged.
 */
#include "vennelcore/interpretation/timeseries/driver.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/interpretation/timeseries/frame_text.h"
#include "vennelcore/interpretation/timeseries/groups.h"
#include "vennelcore/interpretation/timeseries/logs.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/interpretation/timeseries/scorers.h"
#include "vennelcore/interpretation/timeseries/shapley_output.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/lenient_date.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// The values the phases share, in the order they are set.
struct TsRun {
  InterpretTimeSeriesArgs a;
  logging::LoggerArg log{nullptr};
  records::RecordPtr params;
  // Entry and input frames.
  std::string tmp_dir_base;
  std::string scorer;
  bool maximize = false;
  metrics::ScorerFn score_f = nullptr;
  // Kept whole beside the joined frame, because the window's start is searched among all test rows
  // even when score_df is sampled down.
  framekit::Frame test_dt;
  framekit::Frame score_df;
  // Parallel to score_df: entry i belongs to row i, so code that reorders or drops rows of one
  // must do the same to the other.
  std::vector<std::int64_t> labels;  // the rows' labels in the joined frame
  // Model facts.
  std::shared_ptr<models::MainModel> fitted_model;
  std::string target, time_col;
  std::vector<std::string> time_groups_columns;  // a copy: the record's list stays as it is
  std::int64_t classes = 1;
  Value model_labels;
  bool run_shapley = false;
  // Left empty unless run_shapley is true, which is also the condition under which phase_groups
  // reads it.
  framekit::NdArray shapley;
  // Scoring.
  ScoreFxn calc_vaz_score;
  std::string test_window_start, test_window_end;
  framekit::Frame train_and_test_filtered;
  std::vector<std::int64_t> filtered_labels;

  // Does nothing without a task, so the phases can report without checking. The fractions sent
  // over a run rise from 0.01 to 0.99; 1 is not sent from here.
  void progress(double fraction, const std::string& msg) const {
    if (!a.task) return;
    a.task->sync(a.experiment_id,
                 Value::dict({{Value("type"), Value("")},
                              {Value("data"), Value::dict({{Value("progress"), Value(fraction)},
                                                           {Value("msg"), Value(msg)}})}}));
  }
  void info(const std::string& t) const { logging::loggerinfo(log, t); }
  const Value& param(std::string_view name) const { return params->get(name); }
};

// A parameter that is not a string becomes "", so callers cannot tell it from an empty one.
std::string text_param(const TsRun& r, std::string_view name) {
  const Value& v = r.param(name);
  return v.is_string() ? v.as_string() : std::string();
}

// The frame's first five rows with every column but `leave_out`.
std::string head_text(const framekit::Frame& df, const std::vector<std::int64_t>& labels,
                      std::string_view leave_out = {}) {
  // `labels` must hold at least n entries, since the range below is cut from its front without a
  // check. A frame of 3 rows gives n = 3, an empty one n = 0.
  const std::size_t n = std::min<std::size_t>(5, df.nrows());
  std::vector<std::string> keep;
  for (const auto& name : df.names()) {
    if (name != leave_out) keep.push_back(name);
  }
  std::vector<int64_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0);
  const framekit::Frame head =
      df.select(std::span<const std::string>(keep)).rows(std::span<const int64_t>(rows));
  return frame_text(
      head, std::vector<std::int64_t>(labels.begin(), labels.begin() + static_cast<std::ptrdiff_t>(n)));
}

// Entry: logger, scorer, refusals, the joined frames and their sample.
void phase_entry(TsRun& r) {
  // Not const, unlike in the later phases: a logger made below is stored in the arguments, where
  // the later phases pick it up.
  auto& a = r.a;
  r.tmp_dir_base = config::config().get_string("data_directory");
  if (!a.vaz_model)
    throw ValueError("do_interpret_timeseries needs the experiment's Model record (vaz_model)");
  storage::check_experiment_key(a.experiment_id);
  if (a.tmp_dir.empty())
    throw ValueError("do_interpret_timeseries needs its interpretation directory (tmp_dir)");
  // Private to its owner: the files hold aggregates of the training data.
  storage::create_private_directory(a.tmp_dir);
  // Comes after the directory is created because the new logger is given tmp_dir. The notice
  // itself goes through an empty LoggerArg, as there is no experiment logger yet.
  if (!a.logger) {
    logging::loggerinfo(logging::LoggerArg(nullptr), std::string(tsmsg::kNeedLogger));
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.tmp_dir = a.tmp_dir;
    a.logger = logging::make_experiment_logger(o);
  }
  // Must be set before the first r.info call, which writes through r.log; r.params must likewise
  // be set before text_param reads from it.
  r.log = logging::LoggerArg(a.logger);
  r.params = records::read_record(a.vaz_model->get("parameters"), "ModelParameters");
  r.scorer = text_param(r, "scorer");
  const metrics::ScorerEntry& entry = metrics::scorer_entry(r.scorer);
  r.score_f = entry.score_f;
  r.maximize = entry.maximize;
  r.info(core::pyformat(tsmsg::kVazScorer, Value(r.scorer)));
  r.progress(0.01, std::string(tsmsg::kStarting));
  r.info(core::pyformat(tsmsg::kDataDirectory, Value(r.tmp_dir_base)));
  r.info(core::pyformat(tsmsg::kTmpDir, Value(a.tmp_dir)));
  r.info(core::pyformat(tsmsg::kRunningOn, a.vaz_model->get("key")));
  const Value& labels = a.vaz_model->get("labels");
  // Two labels pass and three are refused, so the later phases branch only between two classes and
  // regression.
  if (labels.is_sequence() && labels.size() > 2) throw ValueError(std::string(tsmsg::kMultinomial));
  if (!a.test_bin_path || a.test_bin_path->empty()) throw ValueError(std::string(tsmsg::kNoTestSet));
  r.info(core::pyformat(tsmsg::kTrainPath, Value(a.train_bin_path)));
  r.info(core::pyformat(tsmsg::kTestPath, Value(*a.test_bin_path)));

  r.progress(0.1, std::string(tsmsg::kReadingTrain));
  r.info(std::string(tsmsg::kReadingTrain));
  framekit::Frame score_dt = storage::open_dt(a.train_bin_path);
  r.progress(0.2, std::string(tsmsg::kReadingTest));
  r.info(std::string(tsmsg::kReadingTest));
  r.test_dt = storage::open_dt(*a.test_bin_path);
  score_dt.rbind_inplace({r.test_dt}, true);
  r.score_df = std::move(score_dt);
  // Numbered after the append, so the labels cover both parts: with 100 training and 20 test rows,
  // 0 to 99 are training rows and 100 to 119 are test rows.
  r.labels.resize(r.score_df.nrows());
  std::iota(r.labels.begin(), r.labels.end(), 0);

  const auto nrows = static_cast<std::int64_t>(r.score_df.nrows());
  // The strict comparison leaves the frame as it is when the sample would be as large as the data:
  // 120 rows with sample_num_rows 120 keep their order.
  if (a.sample_num_rows > 0 && a.sample_num_rows < nrows) {
    r.progress(0.3, std::string(tsmsg::kSampling));
    r.info(std::string(tsmsg::kSampling));
    // Uniform, without replacement, in the order drawn, from the process's
    // random stream.
    const std::vector<std::int64_t> rows =
        core::process_rng().numpy().choice(nrows, a.sample_num_rows, false);
    r.score_df = r.score_df.rows(std::span<const int64_t>(rows));
    // The drawn positions serve directly as labels because the labels were still 0, 1, 2 and so on
    // up to here. If 107, 4 and 50 are drawn, row 0 of the new frame carries label 107.
    r.labels = rows;
  }
  logging::loggerdata(r.log, core::pyformat(tsmsg::kFirstRows, Value(head_text(r.score_df, r.labels))));
}

// Model facts, predictions and contributions.
void phase_model(TsRun& r) {
  const auto& a = r.a;
  r.progress(0.4, std::string(tsmsg::kLoadingModel));
  r.info(std::string(tsmsg::kLoadingModel));
  const Value& fmp = a.vaz_model->get("fitted_model_path");
  if (!fmp.is_string()) throw ValueError(std::string(tsmsg::kNoFittedModelPath));
  const std::string full_fitted_file = *storage::get_absolute_path(fmp.as_string(), r.tmp_dir_base);
  if (!fs::is_regular_file(full_fitted_file)) throw FileNotFoundError(full_fitted_file);
  r.fitted_model = experiment::load_model_file(
      full_fitted_file, system::RundriverRuntimeContext::make(a.tmp_dir, a.experiment_id, a.tmp_dir));
  r.target = text_param(r, "target_col");
  r.info(core::pyformat(tsmsg::kTargetColumn, Value(r.target)));
  r.time_col = text_param(r, "time_col");
  r.info(core::pyformat(tsmsg::kTimeColumn, Value(r.time_col)));
  const Value& tgc = r.param("time_groups_columns");
  if (tgc.is_sequence()) {
    for (const auto& v : tgc.as_sequence()) r.time_groups_columns.push_back(core::py_str(v));
  }
  r.info(core::pyformat(tsmsg::kTimeGroupColumns, Value(core::py_repr(tgc))));
  r.model_labels = a.vaz_model->get("labels");
  // A model without a label list counts as one class and takes the regression message below when
  // it gives no contributions.
  r.classes = r.model_labels.is_sequence() ? static_cast<std::int64_t>(r.model_labels.size()) : 1;
  r.info(core::pyformat(tsmsg::kNumClasses, Value(r.classes)));
  r.info(core::pyformat(tsmsg::kLabels, Value(core::py_repr(r.model_labels))));
  const bool fast_approx = config::config().get_bool("lumex_fast_approx");
  r.info(std::string(fast_approx ? tsmsg::kFastApprox : tsmsg::kNoFastApprox));
  r.run_shapley = r.fitted_model->has_pred_contribs();
  r.info(std::string(r.run_shapley ? tsmsg::kShapleyEnabled : tsmsg::kShapleyDisabled));
  r.progress(0.5, std::string(tsmsg::kCalculatingPreds));
  r.info(std::string(tsmsg::kCalculatingPreds));
  // Predictions and contributions are both computed before the "predictions" column is added, so
  // the model sees the same columns for each. Adding the column earlier would put it into the
  // frame being scored.
  const std::vector<double> preds = get_preds(r.classes, fast_approx, *r.fitted_model, r.score_df);
  if (r.run_shapley) {
    r.progress(0.6, std::string(tsmsg::kCalculatingShapley));
    r.shapley = get_shapley(r.classes, fast_approx, *r.fitted_model, a.logger, r.score_df);
  } else {
    const std::string m(r.classes == 2 ? tsmsg::kSkipBinomial : tsmsg::kSkipRegression);
    // The 0.6 step is reported on this path too, so progress moves on the same way with or without
    // contributions.
    r.progress(0.6, m);
    r.info(m);
  }
  r.score_df.set_column("predictions", framekit::Column::from_vector(preds));
}

// The actual-versus-predicted file, the score closure and the test window.
void phase_actual_v_predicted(TsRun& r) {
  const auto& a = r.a;
  // Taken before phase_horizon removes the time column from the list, so true means the list held
  // one column from the start. A list of the time column and one group column is not single here,
  // though it shrinks to one entry later.
  const bool single = r.time_groups_columns.size() == 1;
  logging::loggerdata(
      r.log,
      core::pyformat(tsmsg::kFirstRowsPreds,
                     Value(head_text(r.score_df, r.labels, single ? SINGLE_TIMESERIES_GROUP_COL_NAME : ""))));
  r.info(std::string(tsmsg::kWritingAvp));
  if (single) set_single_group_column(r.score_df);
  // Written once the predictions and, for a single column, the group column are in the frame, so
  // the file holds them as well.
  storage::write_dataframe(r.score_df,
                           storage::absolute_path(storage::join_path(a.tmp_dir, "actual_v_predicted.bin")));
  // Stays empty for a model without labels.
  std::vector<std::string> label_texts;
  if (r.model_labels.is_sequence()) {
    for (const auto& l : r.model_labels.as_sequence()) label_texts.push_back(core::py_str(l));
  }
  r.calc_vaz_score = make_calc_vaz_score(r.score_f, r.target, label_texts);

  // The test window: the earliest test time over the forecast horizon. The
  // earliest time is found among the parsed date-times, not among the texts:
  // in a month-first column "01/05/2018" sorts before "12/31/2017".
  const auto times = parse_time_column(r.test_dt.column(r.time_col));
  // Times that do not parse are passed over, so one unreadable row does not end the run; only a
  // column without any readable time leaves this unset.
  std::optional<utils::LenientDatetime> first;
  for (const auto& t : times) {
    if (t && (!first || utils::compare(*t, *first) < 0)) first = t;
  }
  if (!first) throw ValueError(core::pyformat(tsmsg::kNoTestTime, Value(r.time_col)));
  const Value& period = r.param("time_period_in_seconds");
  const Value& horizon = r.param("num_prediction_periods");
  if (!period.is_number() || !horizon.is_number()) throw ValueError(std::string(tsmsg::kNoHorizon));
  r.test_window_start = utils::datetime_text(*first);
  // A period of 86400 seconds and a horizon of 7 put the end 604800 seconds after the start: a
  // start of 2021-03-21 00:00 gives 2021-03-28 00:00, and daily rows of the 21st to the 27th fall
  // inside.
  r.test_window_end =
      utils::datetime_text(utils::add_seconds(*first, period.as_double() * horizon.as_double()));
  r.info(core::pyformat(tsmsg::kTestStart, Value(r.test_window_start)));
  r.info(core::pyformat(tsmsg::kTestEnd, Value(r.test_window_end)));
  if (a.task) {
    a.task->sync(
        a.experiment_id,
        Value::dict({{Value("type"), Value("time_series_update")},
                     {Value("data"), Value::dict({{Value("test_window_start"), Value(r.test_window_start)},
                                                  {Value("test_window_end"), Value(r.test_window_end)}})}}));
  }
}

// Forecast-horizon scoring, the groups list and the test-window rows.
void phase_horizon(TsRun& r) {
  const auto& a = r.a;
  // A failure here is logged and the run goes on, so the group list, the contributions and the log
  // archive do not depend on this metric.
  try {
    const std::string m = core::pyformat(tsmsg::kCalculatingScore, Value(r.scorer));
    r.progress(0.7, m);
    r.info(m);
    scorer_ts(r.time_col, r.calc_vaz_score, r.score_df, a.tmp_dir, r.scorer, r.test_window_start,
              r.test_window_end);
  } catch (const std::exception& e) {
    logging::loggererror(r.log, std::string(tsmsg::kMetricFailed));
    logging::loggererror(r.log, std::string(e.what()));
  }
  // Edits the copy in TsRun, while the error below prints the record's own list. With two or more
  // entries the time column must be among them and is removed: {date, store, dept} becomes {store,
  // dept}, and phase_groups sees the shortened list too. A single entry is left alone.
  auto& tgc = r.time_groups_columns;
  if (tgc.size() > 1) {
    const auto t = std::find(tgc.begin(), tgc.end(), r.time_col);
    if (t == tgc.end()) {
      throw ValueError(core::pyformat(tsmsg::kTimeColNotInGroups, Value(r.time_col),
                                      Value(core::py_repr(r.param("time_groups_columns")))));
    }
    tgc.erase(t);
  }
  get_unique_groups(r.score_df, tgc, a.tmp_dir);
  std::vector<std::int64_t> rows;
  // The size is tested again after the removal: {date, store, dept} leaves two columns, so rows
  // are gathered group by group, while {date, store} leaves one and keeps the frame's order.
  if (tgc.size() > 1) {
    for (const auto& g : group_rows(r.score_df, tgc)) rows.insert(rows.end(), g.begin(), g.end());
  } else {
    rows.resize(r.score_df.nrows());
    std::iota(rows.begin(), rows.end(), 0);
  }
  if (!r.test_window_start.empty() && !r.test_window_end.empty()) {
    r.info(std::string(tsmsg::kFiltering));
    // The rows of the test window: from its start up to, not including, its
    // end, compared as date-times. The start is the test data's first time
    // step and belongs to the window; the end lies one period past its last
    // step. As texts, other layouts of the time column ("03/21/2021", a date
    // without its time of day) would not compare with the window's bounds.
    const auto start = utils::parse_lenient_strict(r.test_window_start);
    const auto end = utils::parse_lenient_strict(r.test_window_end);
    const auto times = parse_time_column(r.score_df.column(r.time_col));
    // `times` is indexed by position in score_df, the same numbering `rows` uses. Rows without a
    // readable time are dropped too, and the order of the rest is kept, so the grouping made above
    // survives.
    std::erase_if(rows, [&](std::int64_t i) {
      const auto& t = times[static_cast<std::size_t>(i)];
      return !t || utils::compare(*t, start) < 0 || utils::compare(*t, end) >= 0;
    });
  }
  r.train_and_test_filtered = r.score_df.rows(std::span<const int64_t>(rows));
  r.filtered_labels.clear();
  // `rows` holds positions in score_df, which differ from joined-frame positions after sampling,
  // hence the lookup through r.labels.
  for (const auto i : rows) r.filtered_labels.push_back(r.labels[static_cast<std::size_t>(i)]);
  logging::loggerdata(
      r.log, core::pyformat(tsmsg::kFirstRowsFiltered,
                            Value(head_text(r.train_and_test_filtered, r.filtered_labels,
                                            tgc.size() == 1 ? SINGLE_TIMESERIES_GROUP_COL_NAME : ""))));
}

// Group scoring, the Shapley files, the logs and the last update.
void phase_groups(TsRun& r) {
  const auto& a = r.a;
  try {
    // An empty window skips the group scoring, and with it the 0.8 progress step and the files
    // these two calls write.
    if (r.train_and_test_filtered.nrows() > 0) {
      const std::string m = core::pyformat(tsmsg::kCalculatingPerGroup, Value(r.scorer));
      r.progress(0.8, m);
      r.info(m);
      const framekit::Frame grouped = scorer_per_group(r.calc_vaz_score, r.time_groups_columns, a.tmp_dir,
                                                       r.train_and_test_filtered, r.scorer, r.maximize);
      top_bottom_group_scorer(grouped, a.tmp_dir, r.scorer);
    }
  } catch (const std::exception& e) {
    logging::loggererror(r.log, std::string(tsmsg::kMetricFailedFiltered));
    logging::loggererror(r.log, std::string(e.what()));
  }
  if (r.run_shapley) {
    r.progress(0.9, std::string(tsmsg::kPreparingShapley));
    // Takes the whole score_df rather than the window's rows, because the contributions were
    // computed for that frame. It has gained columns since then, but its rows and their order are
    // unchanged.
    output_shapley({.time_col = r.time_col,
                    .target = r.target,
                    .time_groups_columns = r.time_groups_columns,
                    .tmp_dir = a.tmp_dir},
                   *r.fitted_model, a.logger, r.score_df, r.shapley);
  }
  // Collecting comes first, as its result is handed to the archiving call. Both are reached even
  // when a metric above failed.
  const bool collected = collect_lumex_ts_logs(a.tmp_dir, a.logger, a.experiment_id);
  zip_lumex_ts_logs(a.task, a.tmp_dir, a.logger, a.experiment_id, collected);
  r.progress(0.99, std::string(tsmsg::kFinishing));
}

}  // namespace

// The arguments are taken by value and moved into TsRun, so a logger made on entry does not appear
// in the caller's struct. An exception from a phase passes on to the caller; the later phases do
// not run, and files already written stay.
void do_interpret_timeseries(InterpretTimeSeriesArgs a) {
  TsRun r;
  r.a = std::move(a);
  phase_entry(r);
  phase_model(r);
  phase_actual_v_predicted(r);
  phase_horizon(r);
  phase_groups(r);
}

}  // namespace vennelcore::interpretation
