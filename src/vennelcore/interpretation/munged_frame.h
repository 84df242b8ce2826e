#pragma once
// The interpretation's transformed training frame: the experiment's feature
// pipeline fitted on the interpretation rows, its features lined up with
// those rows (a row the fit leaves out, for a missing target, keeps its
// place with every feature missing), and written as "train_munged.bin" in
// the interpretation directory for the scoring package and the on-demand
// services. The file holds the features and, when the rows have it,
// "qiroframe_idx"; the frame returned adds "model_pred", the target under
// its sanitised name and the weight column.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class RundriverTask;
}
namespace vennelcore::transformers {
class PipelineWrapper;
}

namespace vennelcore::interpretation {

struct MungedFrameRequest {
  std::string unfitted_pipeline_path;  // absolute; the experiment's stored unfitted pipeline
  std::string target;                  // the target's name in the unsanitised rows
  std::string target_sanitized;
  std::string weight_col;  // "" for none
  // A classification's classes in the model's order: the pipeline is fitted
  // on the target's class codes, as the experiment fitted it.
  std::vector<std::string> labels;
  std::string tmp_dir;
  std::string experiment_id;
  experiment::RundriverTask* task = nullptr;
  std::shared_ptr<logging::Logger> logger{};
};

// The experiment's unfitted pipeline stored at `path` (absolute).
// FileNotFoundError without the file; ValueError for one that holds no
// pipeline.
std::shared_ptr<transformers::PipelineWrapper> load_unfitted_pipeline(const std::string& path);

// `orig` the interpretation rows under their own names, `sanitized` the same
// rows under the names the model scores, holding "model_pred". Sends the
// "Transforming dataset..." progress; none when the rows hold no target
// (nothing is fitted or written then).
std::optional<framekit::Frame> transform_training_frame(const MungedFrameRequest& r, const framekit::Frame& orig,
                                                        const framekit::Frame& sanitized);

}  // namespace vennelcore::interpretation
