/*
 * Binds five table op classes to the free functions of table_ops, which hold the actual work. Each
 * class gets a parameter check and a record writer that hand over its frames, parameters and
 * archive.
 */
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vennelcore/vexo/ops/table_ops.h"

namespace vennelcore::vexo {

// `body` is pasted into two function names: kmeans gives validate_kmeans and kmeans_toprotobuf.
// The table check must come before the base check, because it takes the parameters it accepts out
// of `params`.
#define VZ_TABLE_OP(Class, body)                                                                       \
  void Class::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params)  \
      const {                                                                                          \
    table_ops::validate_##body(iframe, oframe, params);                                                \
    VexoTransformer::validate_parameters(iframe, oframe, params);                                      \
  }                                                                                                    \
  void Class::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) \
      const {                                                                                          \
    table_ops::body##_toprotobuf(iframe(), oframe(), params(), pb_tran, ziph, base_dir);               \
  }

VZ_TABLE_OP(VqT_KMeans, kmeans)
VZ_TABLE_OP(VqT_Map, map)
VZ_TABLE_OP(VqT_IntervalMap, interval_map)
VZ_TABLE_OP(VqT_Replace, replace)
VZ_TABLE_OP(VqT_MatrixProduct, matrix_product)

#undef VZ_TABLE_OP

}  // namespace vennelcore::vexo
