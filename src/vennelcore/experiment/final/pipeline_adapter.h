#pragma once
// The models' view of an individual's feature pipeline: a model holds its
// pipeline as bytes (the stored PipelineWrapper) and rebuilds it through
// the loader this file installs. The unfitted pipeline file of the final
// pipeline holds the same bytes.

#include <memory>
#include <string>

#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"

namespace vennelcore::experiment {

// The bytes of a stored pipeline (the object-file form, uncompressed).
std::string pipeline_bytes(const std::shared_ptr<transformers::PipelineWrapper>& pipe);

// A model's pipeline over a PipelineWrapper.
std::shared_ptr<models::FeaturePipeline> wrap_pipeline(std::shared_ptr<transformers::PipelineWrapper> pipe);

// Makes models rebuild their pipelines from those bytes (start-up).
void install_pipeline_loader();

}  // namespace vennelcore::experiment
