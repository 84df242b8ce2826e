#pragma once
// The engine's own scoring of an experiment's stored model, as the scoring
// package's Python module calls it: rows arrive as CSV text with the input
// columns' raw names (the module writes pandas frames and single rows that
// way), are read with the schema's missing-value markers, brought into the
// form the model saw in training, and scored; predictions come back with
// their column names.
//
//   PackageScorer s("pkg/fitted_model.pickle", "pkg/schema.pickle");
//   auto out = s.score_csv("x,y\n1,a\n", {});
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framekit/base/temp_file.h"
#include "framekit/frame/frame.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

struct ScoreOptions {
  bool output_margin = false;
  bool pred_contribs = false;
  // The threads a frame's rows may be scored on (0: the thread budget in
  // force, which the engine's thread settings and the CPUs the process is
  // given bound).
  int threads = 0;
};

struct ScoredRows {
  std::vector<std::string> names;
  std::size_t rows = 0;
  std::vector<double> values;  // row-major, rows x names.size()
};

// The settings a scoring package scores under, set once by the program
// that hosts its scorer before the first PackageScorer: a model's feature
// pipelines and its fold models run in this process, with no worker
// start-up, model hand-over or rows written out per call (scoring is
// the same, value for value, as in the workers the experiment uses), and
// the transformers' attribute files off (QUIETFUNNEL set in the process's
// environment unless it or DEBUGTRANS is there already).
void use_package_settings();

class PackageScorer {
 public:
  // OSError naming a missing model or schema file. The model is read once
  // and kept ready (a stacked ensemble's fold models too): a call costs its
  // rows.
  PackageScorer(const std::string& fitted_model_path, const std::string& schema_path);
  ~PackageScorer();
  PackageScorer(const PackageScorer&) = delete;
  PackageScorer& operator=(const PackageScorer&) = delete;

  const TrainingSchema& schema() const { return schema_; }
  // The non-target schema columns, in schema order.
  const std::vector<SchemaColumn>& inputs() const { return inputs_; }
  bool has_pred_contribs() const { return model_->has_pred_contribs(); }
  bool has_output_margin() const { return model_->has_output_margin(); }
  // The model's transformed features, in the order of its contributions.
  std::vector<std::string> transformed_features() const;

  // ValueError naming an input column that `names` (a frame's column
  // names, as written) hold more than once.
  void check_names(const std::vector<std::string>& names) const;

  // Class probabilities (two columns for two labels), or predictions;
  // margins or contributions on request (NotImplementedError when the
  // model gives none). Rows of `csv` are scored in their order. A frame
  // of several times kBlockRows rows is scored in blocks of kBlockRows,
  // side by side on up to `options.threads` threads (where the busiest
  // thread's blocks hold well under the frame's rows), each block on a
  // copy of the model of its own (the copies are read from the model file
  // at the first such frame and kept, set to predict on a block's share of
  // the threads, no more than half the free memory holds); every value is
  // the one the whole frame scored at once on one thread gives. A model
  // whose scoring would start a pool of workers or tasks scores its frames
  // whole. An input column named twice, a text or a number beyond float32
  // in a numeric input, and a date text of another layout are refused
  // (ValueError).
  ScoredRows score_csv(const std::string& csv, const ScoreOptions& options) const;
  // The rows of one block; a fixed count, so that the blocks, and what a
  // failing block raises, do not depend on the threads.
  static constexpr std::size_t kBlockRows = 8192;
  // The model's copies kept for blocks (0 until a frame of several blocks
  // was scored on several threads, or while frames are scored whole).
  std::size_t block_model_copies() const;
  // The same for a frame of the input columns (named by their raw names).
  ScoredRows score_frame(framekit::Frame X, const ScoreOptions& options) const;
  // The library model's stored bytes (an XGBoost booster's UBJ form); a
  // single model's only (NotImplementedError for an ensemble).
  std::string library_model_bytes() const;
  // The fitted feature pipeline's output for the rows. A stacked
  // ensemble's fold models each have a pipeline of their own: every feature
  // they make, once, in the order first made (fold by fold, each fold's
  // base models in order), each as the first fold model that makes it
  // makes it. NotImplementedError for a model without any fitted pipeline.
  ScoredRows transform_csv(const std::string& csv) const;
  ScoredRows transform_frame(framekit::Frame X) const;
  // For comparisons with the library itself: each member model's library
  // model (its stored bytes; an XGBoost booster's UBJ form where the
  // family wraps one) and the rows as that library sees them (the
  // rows brought to the training form, through the member's feature
  // pipeline, narrowed to its fitted features).
  struct LibraryInput {
    std::string model_bytes;
    ScoredRows rows;
  };
  std::vector<LibraryInput> library_inputs(framekit::Frame X) const;

 private:
  framekit::Frame read(const std::string& csv) const;
  void check_inputs(const framekit::Frame& X) const;
  // NotImplementedError for an ensemble.
  models::MainModel& single_model() const;
  // The predictions of X's blocks on `threads` threads, in row order; none
  // when the model's scoring cannot run on them (it would start a pool).
  std::optional<std::vector<framekit::NdArray>> predict_blocks(
      const framekit::Frame& X, const std::optional<std::vector<std::string>>& labels, const ScoreOptions& options,
      std::size_t threads) const;

  TrainingSchema schema_;
  std::vector<SchemaColumn> inputs_;
  std::filesystem::path work_dir_;
  std::unique_ptr<framekit::ExitSignalDirGuard> work_dir_guard_;
  std::shared_ptr<experiment::FinalModel> model_;
  std::string fitted_model_path_;
  // Copies of the model for blocks scored side by side: each builds its
  // own kept parts as it predicts.
  mutable std::vector<std::shared_ptr<experiment::FinalModel>> block_models_;
  // The copies the free memory holds, known once the first is read.
  mutable std::optional<std::size_t> copy_limit_;
  // The model's scoring started a pool on a block's thread: frames are
  // scored whole from then on.
  mutable bool blocks_refused_ = false;
  // One scoring at a time: the kept models build parts of themselves on
  // first use.
  mutable std::mutex scoring_;
  // The last header line whose names passed check_names: a client sends
  // the same header with every row, and reading it costs as much as the row.
  mutable std::mutex header_lock_;
  mutable std::optional<std::string> checked_header_;
};

}  // namespace vennelcore::scoring
