#pragma once
// Every file the experiment driver writes, reads or deletes in an
// experiment directory, named in one place for writers and readers alike.

#include <cstdint>
#include <string>
#include <string_view>

namespace vennelcore::experiment::files {

// Status files: the directory holds exactly one of the three.
inline constexpr std::string_view kStarted = "STARTED";
inline constexpr std::string_view kFinished = "FINISHED";
inline constexpr std::string_view kFailed = "FAILED";
// Asks the search to end after its running iteration; only its existence counts.
inline constexpr std::string_view kStop = "STOP";
// Locked by the run that has the directory (dir_lock.h); it is no status
// file, no archive takes it, and it stays when the run ends.
inline constexpr std::string_view kDirLock = "experiment.lock";

inline constexpr std::string_view kConfigOverrides = "config_overrides.pickle";
inline constexpr std::string_view kConfigJson = "config.json";
inline constexpr std::string_view kArgsJson = "args_do_rundriver.json";
inline constexpr std::string_view kOriginalColumns = "experiment_original_column.json";
inline constexpr std::string_view kSamplingDescription = "experiment_sampling_description.json";
inline constexpr std::string_view kOrigValid = "orig_valid.bin";
// The validation file retyped after the test data changed the training
// types; moved onto kOrigValid as soon as it is written.
inline constexpr std::string_view kOrigValid2 = "orig_valid.2.bin";
inline constexpr std::string_view kOrigTest = "orig_test.bin";
inline constexpr std::string_view kOrigTrainTmp = "orig_train_tmp.bin";
inline constexpr std::string_view kOrigTrain = "orig_train.bin";
// The data as the run read them, before any cleaning: the experiment's own
// copy, which its report describes whatever became of the files it was
// given. Kept with the directory; ".jay", so the clean-ups of the "*.bin"
// temporary frames pass them by.
inline constexpr std::string_view kInputTrain = "input_train.jay";
inline constexpr std::string_view kInputValid = "input_valid.jay";
inline constexpr std::string_view kInputTest = "input_test.jay";
inline constexpr std::string_view kPreview = "preview.txt";
inline constexpr std::string_view kColumnTypes = "experiment_column_types.json";
inline constexpr std::string_view kTargetTransformLeaderboard = "target_transform_tuning_leaderboard.txt";
inline constexpr std::string_view kTuningLeaderboard = "tuning_leaderboard.txt";
inline constexpr std::string_view kTuningLeaderboardSimple = "tuning_leaderboard_simple.txt";
inline constexpr std::string_view kBestIndividual = "best_individual";
inline constexpr std::string_view kUnfittedPipeline = "unfitted_pipeline.pickle";
inline constexpr std::string_view kFittedModel = "fitted_model.pickle";
inline constexpr std::string_view kSchema = "schema.pickle";
inline constexpr std::string_view kGeneSummary = "gene_summary.txt";
inline constexpr std::string_view kSummaryTxt = "summary.txt";
inline constexpr std::string_view kSummaryJson = "summary.json";
inline constexpr std::string_view kTimingJson = "timing.json";
inline constexpr std::string_view kRundriverResult = "rundriver_result.pickle";
// What the console's task heard from the run, one JSON record a line
// ({"type": ..., "data": ...}): progress, warnings, trace events, the result.
inline constexpr std::string_view kProgressTrace = "experiment_progress_trace.jsonl";
// The best individual's importance files once the search is over.
inline constexpr std::string_view kFeaturesTxt = "features.txt";
inline constexpr std::string_view kCoefsTxt = "coefs.txt";
inline constexpr std::string_view kFeaturesTabTxt = "features.tab.txt";
inline constexpr std::string_view kFeaturesJson = "features.json";
inline constexpr std::string_view kCoefsJson = "coefs.json";
inline constexpr std::string_view kFeaturesOrigTxt = "features_orig.txt";
inline constexpr std::string_view kFeaturesOrigJson = "features_orig.json";
// A GLM final model's coefficients and input scaler, in the final pipeline's tmp_dir.
inline constexpr std::string_view kGlmCoefsScalersTxt = "ensemble_glm_coefs_scalers.tab.txt";
inline constexpr std::string_view kGlmCoefsScalersJson = "ensemble_glm_coefs_scalers.json";

// "vennel_experiment_" + id: the directory made under the data directory.
std::string experiment_dir_name(std::string_view experiment_id);
// "vennel_experiment_summary_" + id + ".zip" and "vennel_experiment_logs_" + id + ".zip".
std::string summary_archive_name(std::string_view experiment_id);
std::string logs_archive_name(std::string_view experiment_id);

enum class TuneLevel { LARGE, SMALL };
// "train.fold_<k>.tunelevel.large.bin" / "valid.fold_<k>.tunelevel.small.bin" ...
std::string fold_file_name(TuneLevel level, std::int64_t fold_id, bool train);

// `name` inside `tmp_dir`, as an absolute path text.
std::string in_dir(const std::string& tmp_dir, std::string_view name);

}  // namespace vennelcore::experiment::files
