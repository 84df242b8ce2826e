/*
 * Keeps the process-wide pipeline loader behind a mutex, and supplies the predict_proba that
 * throws for library models which do not override it.
 */
#include "vennelcore/models/base/model_seams.h"

#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

namespace {

std::mutex& loader_mutex() {
  static std::mutex mu;
  return mu;
}

PipelineLoader& loader() {
  static PipelineLoader l;
  return l;
}

}  // namespace

framekit::NdArray LibraryModel::predict_proba(const framekit::Frame&, const ValueMap&) {
  throw AttributeError(messages::kNoPredictProba);
}

void set_pipeline_loader(PipelineLoader l) {
  std::lock_guard lock(loader_mutex());
  loader() = std::move(l);
}

std::shared_ptr<FeaturePipeline> load_pipeline(const std::string& bytes) {
  // The loader is copied under the lock and called after its release, so a slow rebuild holds up
  // no other thread, and a loader that calls set_pipeline_loader does not deadlock.
  PipelineLoader l;
  {
    std::lock_guard lock(loader_mutex());
    l = loader();
  }
  if (!l) throw RuntimeError(messages::kNoPipelineLoader);
  return l(bytes);
}

}  // namespace vennelcore::models
