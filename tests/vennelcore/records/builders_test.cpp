// The typed builders: the special forms the engine's own records take.

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/records/diagnostic_records.h"
#include "vennelcore/records/experiment_records.h"
#include "vennelcore/records/interpretation_progress.h"
#include "vennelcore/records/paths.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/records/split_suggestion.h"
#include "vennelcore/records/trace_records.h"
#include "vennelcore/records/wire.h"

namespace vm = vennelcore::records;
namespace fs = std::filesystem;
using vennelcore::Value;
using vennelcore::ValueMap;

namespace {

// Comparing the whole JSON text checks key order and the difference between 1 and 1.0 as well as
// the values, so adding or moving a record field changes these expectations.
std::string json(const vm::RecordPtr& r) {
  return vm::to_json_text(Value(r));
}
std::string json(const Value& v) {
  return vm::to_json_text(v);
}

// A scratch directory that lives as long as the object. The name depends on the process id alone,
// so two of these alive at once in one process would share a path, and the second would wipe the
// first's files.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("vz_messages_" + std::to_string(::getpid()));
    // A run that was killed may have left a directory under a reused process id; clearing it gives
    // each test an empty start.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(CurveForms, EmptyForms) {
  // The areas are null because nothing was measured, while argmax_cm is still a full matrix record
  // with empty lists, so readers can index its fields without a null check.
  EXPECT_EQ(json(vm::empty_roc()),
            "{\"auc\": null, \"aucpr\": null, \"thresholds\": [], \"threshold_cms\": [], \"argmax_cm\": "
            "{\"labels\": [], \"matrix\": [], \"row_counts\": [], \"col_counts\": [], \"miss_counts\": []}}");
  EXPECT_EQ(json(vm::empty_gain_lift()),
            "{\"quantiles\": [], \"gains\": [], \"lifts\": [], \"cum_right\": [], \"cum_wrong\": []}");
  EXPECT_EQ(json(vm::empty_act_vs_pred()), "{\"actual\": [], \"predicted\": []}");
  // Each empty form loads back to the same content.
  for (const vm::RecordPtr& r : {vm::empty_roc(), vm::empty_gain_lift(), vm::empty_act_vs_pred()}) {
    // The dump goes through the loader for the record's own kind, so an empty form that broke the
    // loader's rules would fail here.
    EXPECT_EQ(json(vm::Record::load(r->kind(), r->dump())), json(r));
  }
}

TEST(CurveForms, TwoPointForms) {
  // Rows sum to 27 + 3 = 30 and 4 + 16 = 20, columns to 31 and 19. The miss counts are each row's
  // cells off the diagonal, 3 and 4.
  vm::RecordPtr measured =
      vm::decision_matrix(Value::list({Value(0), Value(1)}), {{Value(27), Value(3)}, {Value(4), Value(16)}});
  // Only argmax_cm comes from the measured matrix. The two thresholds, their matrices and the 0.5
  // area are fixed, so the 27, 3, 4 and 16 must not show up in threshold_cms.
  vm::RecordPtr roc = vm::two_point_roc(measured);
  EXPECT_EQ(json(roc->dump()),
            "{\"auc\": 0.5, \"aucpr\": 0.0, \"thresholds\": [1, 0], \"threshold_cms\": ["
            "{\"labels\": [\"T\", \"F\"], \"matrix\": [[0, 0], [1, 1]], \"row_counts\": [0, 2], "
            "\"col_counts\": [1, 1], \"miss_counts\": [0, 1]}, "
            "{\"labels\": [\"T\", \"F\"], \"matrix\": [[1, 1], [0, 0]], \"row_counts\": [2, 0], "
            "\"col_counts\": [1, 1], \"miss_counts\": [1, 0]}], "
            "\"argmax_cm\": {\"labels\": [0, 1], \"matrix\": [[27, 3], [4, 16]], \"row_counts\": [30, 20], "
            "\"col_counts\": [31, 19], \"miss_counts\": [3, 4]}}");
  // Thresholds stay descending through the wire.
  EXPECT_EQ(json(vm::record_from_json("ROC", json(roc))), json(roc));
  // The two-point gains take no input: the line from 0 to 1 with a lift of 1 at both ends.
  EXPECT_EQ(json(vm::two_point_gain_lift()),
            "{\"quantiles\": [0, 1], \"gains\": [0, 1], \"lifts\": [1, 1], \"cum_right\": [0, 0], "
            "\"cum_wrong\": [0, 0]}");
}

TEST(CurveForms, MatricesAndSixteenBinGains) {
  // The four counts fill the matrix row by row, 40 and 10 and then 5 and 45, which gives column
  // sums of 45 and 55.
  EXPECT_EQ(json(vm::per_threshold_matrix(Value(40), Value(10), Value(5), Value(45))),
            "{\"labels\": [\"T\", \"F\"], \"matrix\": [[40, 10], [5, 45]], \"row_counts\": [50, 50], "
            "\"col_counts\": [45, 55], \"miss_counts\": [10, 5]}");
  // Weighted counts stay floats.
  EXPECT_EQ(vm::per_threshold_matrix(Value(1.5), Value(0), Value(0), Value(1))->get("row_counts").at(0),
            Value(1.5));
  // One label needs a one by one matrix; a row with two cells is refused instead of being cut.
  EXPECT_THROW(vm::decision_matrix(Value::list({Value("a")}), {{Value(1), Value(2)}}),
               vennelcore::ValueError);

  Value::List sixteen;
  // The values i / 16.0 are exact in binary, so they survive the dump and load without rounding.
  for (int i = 0; i < 16; ++i) sixteen.emplace_back(i / 16.0);
  vm::RecordPtr gains = vm::gain_lift_16(Value::list(sixteen), Value::list(sixteen), Value::list(sixteen),
                                         Value::list(sixteen));
  const Value d = gains->dump();
  // Looping over the dump covers the quantiles too, which the caller does not pass in.
  for (const auto& [key, list] : d.as_dict()) EXPECT_EQ(list.size(), 16u) << key.as_string();
  // The grid is fixed and uneven: five steps of 0.01, three of 0.05, then eight of 0.1, 16 in all.
  // That is why each list passed in must have exactly 16 entries.
  EXPECT_EQ(json(d.get(Value("quantiles"))),
            "[0.01, 0.02, 0.03, 0.04, 0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0]");
  EXPECT_EQ(json(vm::Record::load("GainLift", d)), json(d));
  // A single short list is enough to refuse the whole record.
  EXPECT_THROW(
      vm::gain_lift_16(Value::list(), Value::list(sixteen), Value::list(sixteen), Value::list(sixteen)),
      vennelcore::ValueError);
}

TEST(ExperimentRecords, StartRecordAndMessage) {
  // The leading "def_" is dropped and the rest is put in upper case, so "def_auc" is stored as
  // AUC.
  vm::RecordPtr init = vm::make_rundriver_init("def_auc");
  EXPECT_EQ(json(vm::progress_message(vm::kTypeRundriverInit, *init)),
            "{\"type\": \"rundriver_init\", \"data\": {\"scorer\": \"AUC\"}}");
  EXPECT_EQ(vm::scorer_key("rmse"), "RMSE");
  // The prefix counts only at the start; here it sits in the middle and the name stays as it is.
  EXPECT_EQ(vm::scorer_key("MY_DEF_X"), "MY_DEF_X");
}

TEST(ExperimentRecords, ImportanceAndScoreTables) {
  // Twenty features, more than the table holds, with equal gains except for f3, so both the cut
  // and the order of ties can be seen.
  std::vector<vm::FeatureImportance> features;
  for (int i = 0; i < 20; ++i)
    features.push_back({i == 3 ? 2.0 : 1.0, "f" + std::to_string(i), std::nullopt});
  features[0].description = "first";
  const vm::RecordPtr table = vm::make_var_imp_table(features, true);
  // Only the 15 strongest rows are kept.
  ASSERT_EQ(table->get("gain").size(), 15u);
  EXPECT_EQ(table->get("interaction").at(0), Value("f3"));  // the largest first
  EXPECT_EQ(table->get("interaction").at(1), Value("f0"));  // ties keep their order
  EXPECT_EQ(table->get("description").at(1), Value("first"));
  // Row 2 is f1, which has no description. The flag decides what stands in for it: "N/A" when
  // true, the feature's own name when false.
  EXPECT_EQ(table->get("description").at(2), Value("N/A"));
  EXPECT_EQ(vm::make_var_imp_table(features, false)->get("description").at(2), Value("f1"));

  // With no rows in the first list, best and iteration hold a single entry while score and
  // model_types hold two, so a reader must not assume four lists of equal length.
  EXPECT_EQ(json(vm::make_scores_table({}, {0.7, 0.8}, {"XGBoost", "GLM"})),
            "{\"best\": [1], \"iteration\": [0], \"score\": [0.7, 0.8], \"model_types\": [\"XGBoost\", "
            "\"GLM\"]}");
  // Rows from the first list come first, marked 0 in best and with their own iteration, 2. The two
  // scores follow, marked 1 and numbered 0 and 1.
  EXPECT_EQ(json(vm::make_scores_table({{2, 0.5, "GLM"}}, {0.7, 0.8}, {"XGBoost", "GLM"})),
            "{\"best\": [0, 1, 1], \"iteration\": [2, 0, 1], \"score\": [0.5, 0.7, 0.8], "
            "\"model_types\": [\"GLM\", \"XGBoost\", \"GLM\"]}");
}

TEST(ExperimentRecords, ProgressMessageWithModelList) {
  // The report is filled with more models trained than planned and with a repeated model type, so
  // that the cap and the removal of duplicates both show in the result.
  vm::ProgressReport report;
  report.models_trained = 12;
  report.trainings_planned = 10;
  report.total_features = 34;
  report.iteration = 3;
  report.max_iterations = 9;
  report.population_model_types = {"XGBoostModel", "GLMModel", "XGBoostModel"};
  // Order matters here: the last table is the one the ranking reads, so the two features carry
  // different names.
  report.importances = {vm::make_var_imp_table({{1.0, "a", std::nullopt}}, false),
                        vm::make_var_imp_table({{1.0, "best", std::nullopt}}, false)};
  report.scores = vm::make_scores_table({}, {0.9}, {"XGBoost"});
  report.score = 0.9;
  report.score_sd = 0.01;
  report.roc = vm::empty_roc();
  vm::RecordPtr progress = vm::make_rundriver_progress(report);
  // The count in the text is not capped and still says 12/10. The model types lose their "Model"
  // ending, are sorted, and are named once each.
  EXPECT_EQ(progress->get("message"),
            Value("Scored 12/10 models on 34 features.  Last Scored [GLM, XGBoost]"));
  // 12 / 10 would be 1.2, which is more than a progress bar can show.
  EXPECT_EQ(progress->get("progress"), Value(1.0));  // capped
  EXPECT_EQ(progress->get("score_mean"), Value(0.9));
  // Regression: no ROC or gains, their empty forms stand in.
  EXPECT_EQ(json(progress->get("gains")), json(vm::empty_gain_lift()));
  const Value message = vm::progress_message(vm::kTypeRundriver, *progress);
  EXPECT_EQ(json(message.get(Value("type"))), "\"rundriver\"");
  const Value data = message.get(Value("data"));
  EXPECT_EQ(data.size(), 13u);
  // The loader gets a deep copy, so whatever it does to its argument cannot change the data it is
  // compared with.
  EXPECT_EQ(json(vm::Record::load("RundriverProgress", data.deep_copy())), json(data));
  // The ranking reads the best individual's table, the last one.
  EXPECT_EQ(vm::best_importance_table(data)->get("interaction").at(0), Value("best"));
  // The same lookup accepts the record itself as well as its dumped form.
  EXPECT_EQ(vm::best_importance_table(Value(progress))->get("interaction").at(0), Value("best"));

  // A score that is not a number is refused when the record is built; JSON has no way to write it.
  report.score = std::nan("");
  EXPECT_THROW(vm::make_rundriver_progress(report), vennelcore::ValueError);
  // The score has to be valid again, or the next call would throw for the NaN before it reached
  // the zero plan.
  report.score = 0.5;
  report.trainings_planned = 0;
  // Nothing planned counts as complete, which also avoids dividing 12 by 0.
  EXPECT_EQ(vm::make_rundriver_progress(report)->get("progress"), Value(1.0));
  EXPECT_EQ(vm::model_type_list({}), "[]");
}

TEST(ExperimentRecords, ResultPathsNullEmptyOrRelative) {
  TempDir tmp;
  const fs::path exp = tmp.path / "vennel_experiment_x";
  fs::create_directories(exp);
  std::ofstream(exp / "train_preds.csv") << "p\n";
  // Each path below stands for a different state: none given, given but missing on disk, present,
  // outside the data directory, already relative, or empty. Null and the empty string mean
  // different things in the result, so the fields are not interchangeable.
  vm::ResultInputs in;
  in.log_file = exp / "logs.zip";  // converted whether or not it exists
  in.best_individual = exp / "best_individual.pickle";
  in.summary = exp / "summary.zip";                // missing: ""
  in.train_predictions = exp / "train_preds.csv";  // present: relative
  in.test_predictions = std::nullopt;              // none: ""
  in.unfitted_pipeline = std::nullopt;             // none: null
  // The ".." is resolved before the path is made relative, so the result is one step up from the
  // data directory.
  in.fitted_model = tmp.path / "../elsewhere/fitted_model.pickle";
  // A path that is already relative is taken as relative to the data directory and comes out
  // unchanged.
  in.scoring_pipeline = "vennel_experiment_x/scoring_pipeline/scorer.zip";
  in.vexo_pipeline = "";
  in.valid_score = Value(0.75);
  in.labels = Value::list({Value(0), Value(1)});

  const Value d = vm::make_rundriver_result(in, tmp.path)->dump();
  // All 22 fields are present even though most inputs were not set; a reader finds null, an empty
  // string or an empty form instead of a missing key.
  EXPECT_EQ(d.size(), 22u);
  EXPECT_EQ(d.get(Value("log_file_path")), Value("vennel_experiment_x/logs.zip"));
  EXPECT_EQ(d.get(Value("summary_path")), Value(""));
  EXPECT_EQ(d.get(Value("train_predictions_path")), Value("vennel_experiment_x/train_preds.csv"));
  EXPECT_EQ(d.get(Value("test_predictions_path")), Value(""));
  // No unfitted pipeline is null, whereas no test predictions a line above is an empty string.
  EXPECT_TRUE(d.get(Value("unfitted_pipeline_path")).is_null());
  EXPECT_EQ(d.get(Value("fitted_model_path")), Value("../elsewhere/fitted_model.pickle"));
  EXPECT_EQ(d.get(Value("scoring_pipeline_path")), Value("vennel_experiment_x/scoring_pipeline/scorer.zip"));
  EXPECT_EQ(d.get(Value("vexo_pipeline_path")), Value(""));
  EXPECT_TRUE(d.get(Value("test_score")).is_null());
  // A missing ROC becomes the empty form, while a missing test score stays null.
  EXPECT_EQ(json(d.get(Value("test_roc"))), json(vm::empty_roc()));
  // The three states survive the wire.
  const vm::RecordPtr back = vm::record_from_json("RundriverResult", json(d));
  // Null must not turn into an empty string on the way through JSON, nor the other way round.
  EXPECT_TRUE(back->get("unfitted_pipeline_path").is_null());
  EXPECT_EQ(back->get("summary_path"), Value(""));

  // Built by a worker, the same inputs gain the prefix "experiments/" on real paths. Null and
  // empty values must stay bare, or they would look like a path to the folder itself.
  const Value w = vm::make_rundriver_result(in, tmp.path, vm::ResultMaker::worker)->dump();
  EXPECT_EQ(w.get(Value("train_predictions_path")), Value("experiments/vennel_experiment_x/train_preds.csv"));
  EXPECT_TRUE(w.get(Value("unfitted_pipeline_path")).is_null());
  EXPECT_EQ(w.get(Value("scoring_pipeline_path")),
            Value("experiments/vennel_experiment_x/scoring_pipeline/scorer.zip"));
  EXPECT_EQ(w.get(Value("vexo_pipeline_path")), Value(""));
  // The worker form also writes labels as text: 0 and 1 become "0" and "1".
  EXPECT_EQ(json(w.get(Value("labels"))), "[\"0\", \"1\"]");

  // The data directory as configured may be relative to the working
  // directory, or end in a separator.
  const fs::path cwd = fs::current_path();
  // Nothing is created under this path, so the conversion has to work on the names alone.
  const fs::path file = cwd / "data" / "vennel_experiment_x" / "logs.zip";
  // An absolute file against a relative base only works if the base is first resolved from the
  // working directory.
  EXPECT_EQ(vm::relative_path_value(file, "data"), Value("vennel_experiment_x/logs.zip"));
  EXPECT_EQ(vm::relative_path_value(file, cwd / "data/"), Value("vennel_experiment_x/logs.zip"));
  // The reverse case: the file is relative to the working directory, not to the data directory.
  EXPECT_EQ(vm::relative_path_value(fs::path("data/vennel_experiment_x/logs.zip"), cwd / "data"),
            Value("vennel_experiment_x/logs.zip"));
  EXPECT_EQ(vm::relative_path_value(cwd / "other" / "f.csv", "data"), Value("../other/f.csv"));
  EXPECT_TRUE(vm::relative_path_value(std::nullopt, "data").is_null());
}

TEST(SchemaRecords, StorageTypeDecidesTheColumnKind) {
  // The type codes are stored in schemas as numbers, so changing one would alter how existing
  // records read.
  EXPECT_EQ(vm::storage_type_info("int8").typecode, 1);
  EXPECT_EQ(vm::storage_type_info("uint64").typecode, 8);
  EXPECT_EQ(vm::storage_type_info("float64").typecode, 11);
  EXPECT_EQ(vm::storage_type_info("object").typecode, 13);
  // Numeric and integer are separate answers: float16 is numeric but not an integer, and bool is
  // neither.
  EXPECT_TRUE(vm::storage_type_info("float16").is_numeric);
  EXPECT_FALSE(vm::storage_type_info("float16").is_integer);
  EXPECT_FALSE(vm::storage_type_info("bool").is_numeric);
  // An unknown storage type is an error, not a fallback to object.
  EXPECT_THROW(vm::storage_type_info("str32"), vennelcore::ValueError);

  // The date format is passed on purpose for an int32 column; the record drops it to null because
  // only the text column keeps one.
  vm::RecordPtr num = vm::make_training_column(
      {"a_b", "a.b", "int32", Value(-3), Value(9), true, Value::list({Value(-3), Value(1)}), "%Y"});
  EXPECT_EQ(json(num),
            "{\"name\": \"a_b\", \"dtype\": \"int32\", \"typecode\": 3, \"is_numeric\": true, "
            "\"is_integer\": true, \"min\": -3, \"max\": 9, \"has_na\": true, \"sample_levels\": [-3, 1], "
            "\"datetime_format\": null, \"raw_name\": \"a.b\"}");
  vm::RecordPtr text = vm::make_training_column(
      {"d", "d", "object", Value("x"), Value("y"), false, Value::list(), "%Y-%m-%d"});
  // A text column has no numeric range, so "x" is replaced by 0. The next check makes sure it is
  // the integer 0 and not 0.0.
  EXPECT_EQ(text->get("min"), Value(0));
  EXPECT_TRUE(text->get("min").is_int());
  EXPECT_EQ(text->get("datetime_format"), Value("%Y-%m-%d"));

  vm::RecordPtr schema = vm::make_training_schema(Value::list({Value(num), Value(text)}), Value(), "d", false,
                                                  Value(), Value::list({Value("NA")}));
  const Value d = schema->dump();
  EXPECT_EQ(d.get(Value("columns")).size(), 2u);
  // No transformed columns were given, and that stays null instead of becoming an empty list.
  EXPECT_TRUE(d.get(Value("transformed_columns")).is_null());
  EXPECT_EQ(json(vm::Record::load("ModelTrainingSchema", d)), json(d));
}

TEST(InterpretationProgress, FixedStagesAndBackendPolls) {
  // The fixed stages carry their own progress and message, so a caller picks a stage and passes no
  // numbers.
  EXPECT_EQ(json(vm::qiro_progress_scoring()),
            "{\"progress\": 0.02, \"msg\": \"Scoring dataset...\", \"done\": false}");
  EXPECT_EQ(vm::qiro_progress_transforming()->get("progress"), Value(0.15));
  EXPECT_EQ(vm::qiro_progress_binning()->get("msg"), Value("Creating quantile binning features..."));

  // Before the first poll the tracker already has a record to show, at 0.0 and not done.
  vm::LumexProgressTracker tracker;
  EXPECT_EQ(json(tracker.latest()),
            "{\"progress\": 0.0, \"msg\": \"Interpreting Model...\", \"done\": false}");
  // The return value tells the caller whether to poll again: true while running, false once the
  // backend has finished or failed.
  EXPECT_TRUE(tracker.on_poll(0.4, "surrogates", "RUNNING"));
  const vm::RecordPtr at_40 = tracker.latest();
  EXPECT_TRUE(tracker.on_poll(0.3, "older", "RUNNING"));  // never goes down
  // The same record is still the latest, so the message "older" was dropped together with the
  // lower progress 0.3.
  EXPECT_EQ(tracker.latest(), at_40);
  EXPECT_FALSE(tracker.on_poll(1.0, "done", "DONE"));
  // Even at 1.0 the bar stops at 0.99, and the backend's message gives way to the fixed finishing
  // text, although done is already true.
  EXPECT_EQ(tracker.latest()->get("progress"), Value(0.99));
  EXPECT_EQ(tracker.latest()->get("done"), Value(true));
  EXPECT_EQ(tracker.latest()->get("msg"), Value(vm::kLumexFinishingMessage));

  vm::LumexProgressTracker failed;
  EXPECT_FALSE(failed.on_poll(0.2, "x", "FAILED"));
  // Polling stops after a failure, but done stays false, so the return value alone does not tell
  // success from failure.
  EXPECT_EQ(failed.latest()->get("done"), Value(false));
}

TEST(TraceRecords, MarksAndTheirMessage) {
  // The arguments cover each way of shrinking: dropped keys, a nested dict, a short list, a long
  // list and a value JSON cannot hold.
  ValueMap kwargs;
  kwargs.set(Value("task"), Value("handle"));
  kwargs.set(Value("experiment_id"), Value("e"));
  kwargs.set(Value("param"),
             Value::dict({{Value("booster"), Value("gbtree")}, {Value("grid"), Value::list()}}));
  kwargs.set(Value("short"), Value::list({Value(1), Value::list(), Value::dict()}));
  kwargs.set(Value("long"), Value::list({Value(1), Value(2), Value(3), Value(4), Value(5), Value(6)}));
  kwargs.set(Value("bytes"), Value::bytes("b"));
  // The keys task and experiment_id are gone. The dict and the three-item list keep their items,
  // but containers inside them shrink to "(list)" or "(dict)", even when empty. The six-item list
  // shrinks as a whole, and the bytes value leaves only its type name.
  EXPECT_EQ(json(vm::reduce_trace_args(kwargs)),
            "{\"param\": {\"booster\": \"gbtree\", \"grid\": \"(list)\"}, \"short\": [1, \"(list)\", "
            "\"(dict)\"], "
            "\"long\": \"(list)\", \"bytes\": \"bytes\"}");

  EXPECT_EQ(vm::trace_timestamp_ns(1.5), 1500000000);
  // A nanosecond time of this size is above 2^53, so a double could not hold its last digits. The
  // expected text shows every digit, which proves that it stays an integer all the way.
  vm::RecordPtr mark = vm::make_trace_event("fit_model", "B", 1700000000123456789, 1, 2, 3, Value());
  EXPECT_EQ(
      json(vm::trace_progress_message(mark)),
      "{\"type\": \"trace_events\", \"data\": {\"trace_events\": [{\"name\": \"fit model\", \"ph\": \"B\", "
      "\"ts\": 1700000000123456789, \"ppid\": 1, \"pid\": 2, \"tid\": 3, \"args\": null}]}}");
  const Value data = vm::trace_progress_message(mark).get(Value("data"));
  EXPECT_EQ(vm::Record::load("TraceProgress", data)->get("trace_events").size(), 1u);
  // A begin mark "B" is accepted above, but the phase "X" is refused.
  EXPECT_THROW(vm::make_trace_event("x", "X", 0, 0, 0, 0, Value()), vennelcore::ValueError);
}

TEST(DiagnosticRecords, ResidualPlotScoresAndHistogram) {
  vm::RecordPtr plot =
      vm::make_residual_plot(Value::list({Value(1.0)}), Value::list({Value(-0.5)}), Value::list({Value(3)}));
  // The axis names are set by the builder; the caller gives only the values and counts.
  EXPECT_EQ(json(plot),
            "{\"x_variable_name\": \"Predicted\", \"x_values\": [1.0], \"y_variable_name\": "
            "\"Residual\", \"y_values\": [-0.5], \"counts\": [3]}");
  // One x value without a matching y value and count is refused, since the three lists are read
  // point by point.
  EXPECT_THROW(vm::make_residual_plot(Value::list({Value(1.0)}), Value::list(), Value::list()),
               vennelcore::ValueError);

  // The record starts with four nulls and is filled in place. Two ticks are the edges of one bin,
  // so they go with a single count.
  vm::RecordPtr hist = vm::Record::make("ResidualHistogram", {Value(), Value(), Value(), Value()});
  vm::fill_residual_histogram(*hist, Value::list({Value(0.0), Value(1.0)}), Value::list({Value(4)}), 0.5,
                              0.1);
  EXPECT_EQ(json(hist), "{\"ticks\": [0.0, 1.0], \"counts\": [4], \"mean\": 0.5, \"std\": 0.1}");

  Value::List diag_values(13);
  // The scores field must already be a list before a score can be appended; the other twelve
  // fields stay null because this test does not read them.
  diag_values[11] = Value::list();
  vm::RecordPtr diag = vm::Record::make("ModelDiagnostic", diag_values);
  vm::append_model_score(*diag, vm::make_model_score("m", "RMSE", 1.0, 1.1, 0.2));
  EXPECT_EQ(json(diag->get("scores")),
            "[{\"model_key\": \"m\", \"scorer\": \"RMSE\", \"score\": 1.0, \"score_mean\": 1.1, "
            "\"score_sd\": 0.2}]");
}

TEST(SplitSuggestion, TablesFollowTheCandidates) {
  vm::SplitSuggestionInputs in;
  in.gap_candidates = {0.0};
  in.period_candidates = {1.0, 2.0, 3.0};
  // The callback gets whole numbers although the candidates are doubles, and it returns the pair
  // in its last two fields.
  in.split_info = [](std::int64_t gap, std::int64_t periods) {
    return vm::SplitInfo{0.5, 0.25, 0.9, 120.0, static_cast<double>(periods), static_cast<double>(gap)};
  };
  in.total_periods = 30;
  in.period_size = 1.0;
  in.default_unit = "d";
  const Value d = vm::make_split_suggestion(in)->dump();
  // The ticks are written as integers although the candidates were 1.0, 2.0 and 3.0.
  EXPECT_EQ(json(d.get(Value("period_ticks"))), "[1, 2, 3]");
  // One row for each gap and one column for each period: a single gap with three periods gives one
  // row of three. Swapping the two would give three rows of one.
  EXPECT_EQ(json(d.get(Value("train_values"))), "[[0.5, 0.5, 0.5]]");
  EXPECT_EQ(json(d.get(Value("train_samples"))), "[[120.0, 120.0, 120.0]]");
  // The micro sign is escaped, as the JSON text holds ASCII only.
  EXPECT_EQ(json(d.get(Value("period_units"))),
            "[\"ns\", \"\\u00b5s\", \"ms\", \"s\", \"min\", \"h\", \"d\", \"wk\", \"mo\", \"qr\", \"y\"]");
  EXPECT_EQ(d.get(Value("threshold")), Value(0));
  EXPECT_TRUE(d.get(Value("test_gap")).is_null());

  // With no candidates and no callback set, the builder must not call split_info; all 15 fields
  // are still there.
  const Value empty = vm::make_split_suggestion({})->dump();
  EXPECT_EQ(json(empty.get(Value("alpha_values"))), "[]");
  EXPECT_EQ(empty.size(), 15u);
}

TEST(RecordPaths, ConfinementRefusesWaysOut) {
  TempDir tmp;
  fs::create_directories(tmp.path / "data" / "k1");
  fs::create_directories(tmp.path / "outside");
  // The link lies inside the data directory but points out of it, so checking the text of a path
  // would not notice that "link/x" leaves.
  fs::create_symlink(tmp.path / "outside", tmp.path / "data" / "link");
  const fs::path data = tmp.path / "data";
  // The file does not exist, only its folder does, so resolving must accept a missing last part.
  // The expected value is made canonical too, because the temporary directory may itself be
  // reached through a link.
  EXPECT_EQ(vm::confined_path(data, "k1/frame.bin"), fs::weakly_canonical(data) / "k1" / "frame.bin");
  EXPECT_THROW(vm::confined_path(data, "../outside/x"), vennelcore::ValueError);
  // This one begins in a real folder inside and then climbs two levels, ending in the sibling
  // "outside".
  EXPECT_THROW(vm::confined_path(data, "k1/../../outside"), vennelcore::ValueError);
  EXPECT_THROW(vm::confined_path(data, "/etc/passwd"), vennelcore::ValueError);
  EXPECT_THROW(vm::confined_path(data, "link/x"), vennelcore::ValueError);
  // An empty path would name the data directory itself, not something in it.
  EXPECT_THROW(vm::confined_path(data, ""), vennelcore::ValueError);

  // The frame paths are built from the key, so the key must be a single folder name: climbing out,
  // a nested "a/b" and an empty key are each refused below.
  const vm::RecordPtr agg = vm::make_vis_aggregation("/data", "k1");
  EXPECT_EQ(agg->get("aggregated_frame"), Value("/data/k1/dataset/aggregated"));
  EXPECT_EQ(agg->get("mapping_frame"), Value("/data/k1/dataset/mapping"));
  EXPECT_THROW(vm::make_vis_aggregation("/data", "../k1"), vennelcore::ValueError);
  EXPECT_THROW(vm::make_vis_aggregation("/data", "a/b"), vennelcore::ValueError);
  EXPECT_THROW(vm::make_vis_aggregation("/data", ""), vennelcore::ValueError);
}

TEST(VisualisationReplies, BarChartReplyNamingItsColumnVariableName) {
  // A reply of the visualisation server as it answers a "bar_chart" request.
  const Value reply =
      vennelcore::parse_py_json(R"({"x_values": ["a", "b"], "y_values": [3, 4], "variable_name": "colour"})");
  // Taken before the conversion, to show afterwards that renaming the key worked on the record and
  // not on the caller's reply.
  const std::string before = json(reply);
  vm::RecordPtr chart = vm::barchart_from_reply(reply);
  // The server's variable_name becomes the record's x_variable_name; the values pass through as
  // they are.
  EXPECT_EQ(json(chart),
            "{\"x_values\": [\"a\", \"b\"], \"y_values\": [3, 4], \"x_variable_name\": \"colour\"}");
  EXPECT_EQ(json(reply), before);
  // The record's own key is taken as it is.
  EXPECT_EQ(json(vm::barchart_from_reply(chart->dump())), json(chart));
  // With neither of the two names the column is unknown, and the reply is refused instead of
  // giving a chart without a name.
  EXPECT_THROW(vm::barchart_from_reply(vennelcore::parse_py_json(R"({"x_values": [], "y_values": []})")),
               vennelcore::TypeError);
}
