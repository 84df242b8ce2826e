#pragma once
// The bodies of the table ops (KMeans, Map, IntervalMap, Replace,
// MatrixProduct): the checks each makes of its frames and parameters before
// the base's own, and how it fills its record and writes its tables. The op
// classes (ops.h) call these; they work on the frames and parameter maps
// alone.
//
// Checks raise AssertionError with the op's message (or none), KeyError for
// a missing parameter; `validate_*` take the accepted parameters out of
// `params` and leave the rest for the base check.
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo::table_ops {

using BaseDir = std::string_view;

void validate_kmeans(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params);
void kmeans_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                       vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir);

void validate_map(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params);
void map_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                    vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir);

void validate_interval_map(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params);
void interval_map_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                             vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir);

void validate_replace(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params);
void replace_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                        vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir);

void validate_matrix_product(const VexoFrame& iframe, const VexoFrame& oframe, core::ValueMap& params);
void matrix_product_toprotobuf(const VexoFrame& iframe, const VexoFrame& oframe, const core::ValueMap& params,
                               vexopb::Transform& pb_tran, PipelineArchive& ziph, BaseDir base_dir);

}  // namespace vennelcore::vexo::table_ops
