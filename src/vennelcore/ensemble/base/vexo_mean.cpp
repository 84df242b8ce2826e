/*
 * Adds two ops to the writer and computes nothing itself: the mean comes out when the pipeline
 * runs.
 */
#include "vennelcore/ensemble/base/vexo_mean.h"

#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"

namespace vennelcore::ensemble {

using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

VexoFrame append_row_mean(vexo::VexoWriter& vexo, const VexoFrame& group, std::string sum_name,
                          std::string mean_name) {
  const VexoFrame sum{VexoColumn(std::move(sum_name), VexoType::FLOAT64)};
  vexo += vexo::make<vexo::VqT_Agg>(group, sum, {{"op", Value("sum")}});
  const VexoFrame mean{VexoColumn(std::move(mean_name), VexoType::FLOAT64)};
  // Added after the sum, whose column it reads. The constant sits on the right, as the divisor: a
  // group of five columns gives sum / 5, a count fixed at export.
  vexo += vexo::make<vexo::VqT_ConstBinaryOp>(sum, mean,
                                              {{"op", Value("divide")},
                                               {"const", Value(static_cast<std::int64_t>(group.size()))},
                                               {"pos", Value("right")}});
  return mean;
}

}  // namespace vennelcore::ensemble
