#pragma once
// The meta learner's fit in a one-task worker: the unfitted learner, the
// base-prediction matrix, the target and the weights cross as files of the
// caller's own in the working directory ("stackedmodel_", "stackedX_",
// "stackedy_", "stackedw_" and a fresh UUID); the worker writes the fitted
// learner beside the first ("stacked_ensemble_%s.fitted") and returns its
// path. The caller removes every one of these files, on success and failure.

#include <memory>
#include <optional>
#include <string>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/ensemble/meta/model.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::ensemble {

// The fitted learner; its stall reference grows with the training frame's
// size (`rows` x `cols`).
std::shared_ptr<MetaModel> fit_meta_in_worker(const MetaModel& meta, const framekit::NdArray& XX,
                                              const framekit::NdArray& yy,
                                              const std::optional<framekit::NdArray>& w,
                                              const system::RundriverRuntimeContext& context,
                                              std::size_t rows, std::size_t cols);

// The worker task "fit_meta_subprocess"; registered at start-up.
void register_meta_fit_tasks();

}  // namespace vennelcore::ensemble
