#pragma once
// The scoring pipeline of a fitted experiment, in memory.
//
//   auto writer = generate_vexo(model_path, schema_path, context);
//   vexo::save_pipeline_archive(*writer, dest / "pipeline.vexo");
//
// The input frame holds every non-target schema column, in schema order,
// named by its raw name (the model's export reads them by their engine
// names); the output frame the model's predictions, named "<target>" for a
// regression and "<target>.<label>" per class (a binary model's single
// probability gets its complement computed in the pipeline, first).
#include <memory>
#include <string>

#include "vennelcore/system/runtime_context.h"
#include "vennelcore/vexo/base/exporter.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::scoring {

// ValueError "Schema column %r has unknown dtype %r" for a column type the
// pipeline has no type for; the output frame's own ValueError ("Length
// mismatch: ...") when the model gives another number of outputs than the
// names; NotImplementedError when the model (or a transformer inside it) has
// no export.
std::shared_ptr<vexo::VexoWriter> generate_vexo(const std::string& fitted_model_path,
                                                const std::string& schema_path,
                                                std::shared_ptr<system::RundriverRuntimeContext> context);

}  // namespace vennelcore::scoring
