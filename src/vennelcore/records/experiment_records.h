#pragma once
// Typed builders of the records an experiment sends: its start, its progress
// reports with their importance and score tables, and its result, plus the
// progress and result messages that carry their dumps to the server.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// Message types of the task handle's progress and result messages.
inline constexpr std::string_view kTypeRundriverInit = "rundriver_init";
inline constexpr std::string_view kTypeRundriver = "rundriver";
inline constexpr std::string_view kTypeTraceEvents = "trace_events";
inline constexpr std::string_view kTypeLumex = "lumex";
inline constexpr std::string_view kTypeQiro = "qiro";
inline constexpr std::string_view kTypeRundriverResult = "rundriver_result";

// {"type": type, "data": dump of the record}, keys in that order.
Value progress_message(std::string_view type, const Record& record);

// The scorer's key: the scoring function's name in capitals, less a leading "DEF_".
std::string scorer_key(std::string_view scoring_function_name);
// RundriverInit with the scorer key of that function name.
RecordPtr make_rundriver_init(std::string_view scoring_function_name);

struct FeatureImportance {
  double gain = 0.0;
  std::string name;
  // Unset: the model recorded no description for this feature.
  std::optional<std::string> description;
};
// The importance table of one model: at most 15 features by decreasing gain
// (equal gains keep their order). A feature without a description shows
// "N/A"; when the model recorded no descriptions at all, the names are shown.
RecordPtr make_var_imp_table(std::vector<FeatureImportance> features, bool model_has_descriptions);
inline constexpr std::size_t kMaxImportanceRows = 15;

struct ScoredPoint {
  std::int64_t iteration = 0;
  double score = 0.0;
  std::string model_type;
};
// Scored models first (best 0), then the best-score history (best 1, iteration
// = position in the history). Before any model was scored the table holds the
// history alone with best [1] and iteration [0], as the server expects.
RecordPtr make_scores_table(const std::vector<ScoredPoint>& scored, const std::vector<double>& best_scores,
                            const std::vector<std::string>& best_model_types);

struct ProgressReport {
  std::int64_t models_trained = 0;
  std::int64_t trainings_planned = 0;
  std::int64_t iteration = 0;
  std::int64_t max_iterations = 0;
  std::int64_t total_features = 0;
  // Model class names of the current population ("XGBoostModel", ...).
  std::vector<std::string> population_model_types;
  // Other individuals' tables first, the best individual's table last.
  std::vector<RecordPtr> importances;
  RecordPtr scores;
  double score = 0.0;
  double score_sd = 0.0;
  // Null curves are replaced by their empty forms.
  RecordPtr roc;
  RecordPtr gains;
  RecordPtr act_vs_pred;
};
// "[GLM, XGBoost]": "Model" removed from each name, each once, sorted.
std::string model_type_list(const std::vector<std::string>& model_class_names);
// RundriverProgress of one report. A non-finite best score is refused
// (ValueError-kind); progress is the trained share of the plan, capped at 1.0.
RecordPtr make_rundriver_progress(const ProgressReport& report);
// The best individual's importance table of a progress record (its last one),
// or nullptr when it has none. Takes a record or its map.
RecordPtr best_importance_table(const Value& progress);

// Who builds a result record: the driver, or a worker node's recipe whose
// paths are made relative to its own data directory and put under
// "experiments/" for the master.
enum class ResultMaker { driver, worker };

struct ResultInputs {
  // Every path as the driver holds it (absolute), unset for none.
  std::optional<std::filesystem::path> log_file;
  std::optional<std::filesystem::path> best_individual;
  std::optional<std::filesystem::path> summary;
  std::optional<std::filesystem::path> train_predictions;
  std::optional<std::filesystem::path> valid_predictions;
  std::optional<std::filesystem::path> test_predictions;
  std::optional<std::filesystem::path> unfitted_pipeline;
  std::optional<std::filesystem::path> fitted_model;
  // As the pipeline builders return them (already relative); unset for none.
  std::optional<std::string> scoring_pipeline;
  std::optional<std::string> vexo_pipeline;
  Value valid_score;
  Value valid_score_sd;
  Value test_score;
  Value test_score_sd;
  // Null curves are replaced by their empty forms.
  RecordPtr valid_roc, valid_gains, valid_act_vs_pred;
  RecordPtr test_roc, test_gains, test_act_vs_pred;
  // Class labels (null for regression); the worker sends their text forms.
  Value labels;
  Value ids_col;
};
// A path relative to `base`, computed lexically ("..", not the disk; both
// taken from the working directory when relative); unset stays null.
Value relative_path_value(const std::optional<std::filesystem::path>& path,
                          const std::filesystem::path& base);
// RundriverResult as `maker` fills it. `base` is the driver's base directory
// or the worker's data directory. The summary and prediction paths become ""
// when the file does not exist.
RecordPtr make_rundriver_result(const ResultInputs& inputs, const std::filesystem::path& base,
                                ResultMaker maker = ResultMaker::driver);

}  // namespace vennelcore::records
