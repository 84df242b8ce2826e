#pragma once
// Batch munging: one call fits a feature pipeline on a training frame and
// transforms training, validation and test frames (also from data files,
// writing the munged frames as CSV files); the train/validation splitter it
// uses; and the pipeline transform of the prediction path.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::evolution {

// --- splitting --------------------------------------------------------------

struct SplitArgs {
  std::optional<std::int64_t> num_classes{};
  std::optional<std::string> target_column{};
  double valid_split_fraction = 0.2;
  std::int64_t seed = 1234;
  std::optional<std::string> fold_column{};
  std::optional<std::string> time_column{};
  logging::LoggerArg logger{};
};
// (training part, validation part) of `train_df`, by fold column (whole
// folds on one side), time axis (the latest periods), class (stratified) or
// at random (seeded). The fraction is rounded to three decimals first
// (halves to even). `train_df` is not changed.
std::pair<framekit::Frame, framekit::Frame> frame_splitter(const framekit::Frame& train_df,
                                                           const SplitArgs& args = {});

// The cut of a time-axis split (steps that need the time-series record,
// which lives above this layer; the experiment layer sets it at start-up):
// the column's format found on the engine's date sample (logging its range
// and "Detected time format: ..."), the record built on a copy of the time
// column alone, and its split at `fraction`: (training rows, validation
// rows), each ascending. Its errors are the record's.
using TimeAxisSplitter = std::function<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>(
    const logging::LoggerArg& logger, const framekit::Frame& frame, const std::string& time_column,
    double fraction)>;
void set_time_axis_splitter(TimeAxisSplitter splitter);

// --- the prediction path --------------------------------------------------

// The rows to transform: a frame (handed on as it is), a numeric array
// (columns "C1", "C2", ...), or a frame file the caller owns.
using TransformRows = std::variant<framekit::Frame, framekit::NdArray, std::filesystem::path>;
// A pipeline, or the path of its object file inside the data directory.
using PipelineRef = std::variant<std::shared_ptr<transformers::PipelineWrapper>, std::filesystem::path>;

struct ParallelTransformResult {
  framekit::Frame X;
  std::optional<framekit::Column> y;  // the target through the pipeline's target step, when given
};
// The fitted pipeline applied to the rows (one row out per row in, in
// order); the target, when given, is mapped through the target step first.
ParallelTransformResult parallel_transform(const PipelineRef& pipe, const TransformRows& X,
                                           const std::optional<framekit::Column>& y = std::nullopt,
                                           transformers::FitParams fit_params = {});

// --- batch fit and transform ------------------------------------------------

struct BatchArgs {
  std::optional<framekit::Frame> valid_frame{};
  double valid_split_fraction = 0.2;
  std::int64_t seed = 1234;
  std::optional<framekit::Frame> test_frame{};
  std::optional<std::string> fold_column{};
  bool allow_small_data = true;
  logging::LoggerArg logger{};
  // Ends, after a successful call, the processes this call started and
  // left behind (never others of the caller's).
  bool clean_up_children = false;
};
struct BatchResult {
  framekit::Frame train;
  framekit::Frame valid;
  std::optional<framekit::Frame> test;
};
// Fits `pipeline` (in place) on the training rows and returns the munged
// frames, each with the target column of its retained rows (the test frame
// only when it has one). Retries up to `onetask_trials` times.
BatchResult fit_transform_batch(transformers::PipelineWrapper& pipeline, framekit::Frame train_frame,
                                BatchArgs args = {});
// One attempt with a validation frame.
BatchResult fit_transform_batch_internal(const logging::LoggerArg& logger,
                                         transformers::PipelineWrapper& pipeline, framekit::Frame train_frame,
                                         framekit::Frame valid_frame,
                                         std::optional<framekit::Frame> test_frame = std::nullopt,
                                         bool allow_small_data = true);

struct BatchPathsArgs {
  std::optional<std::filesystem::path> valid_frame_path{};
  std::optional<std::filesystem::path> test_frame_path{};
  double valid_split_fraction = 0.2;
  std::int64_t seed = 1234;
  std::optional<std::string> fold_column{};
  std::optional<std::filesystem::path> output_dir{};
  logging::LoggerArg logger{};
  bool clean_up_children = false;
};
// The same from data files: the munged frames are written as CSV files named
// after the data files (".csv" removed, then ".munged_train.csv",
// ".munged_valid.csv", ".munged_test.csv") in `output_dir` or beside the
// pipeline file. Returns the three paths (the third empty without a test file).
// The pipeline file may lie anywhere the caller names.
std::tuple<std::string, std::string, std::string> fit_transform_batch_paths(
    const std::filesystem::path& pipeline_path, const std::filesystem::path& train_frame_path,
    BatchPathsArgs args = {});

// The output name of one data file: its base name without any ".csv", then
// `suffix`.
std::string munged_file_name(const std::filesystem::path& data_path, std::string_view suffix);

}  // namespace vennelcore::evolution
