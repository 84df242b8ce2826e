// The fitted blender in the scoring pipeline: every base-prediction column
// times its base model's weight, then the products summed class by class
// into "Sum_0", "Sum_1", ... The products are summed as they come: a missing
// or infinite base prediction stays so in its sum (the blend in process
// makes each product finite first).
#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/vexo/ops/aggregate_ops.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::ensemble {

using vexo::make;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

VexoFrame LinearBlenderEx::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  logging::print_debug("vexo meta");
  // An unfitted blender has no models: any column fails the count, and an
  // empty frame passes it to fail on the missing blend function.
  const std::size_t width = pdim ? static_cast<std::size_t>(*pdim) : 0;
  if (width == 0 || n_models < 0 || iframe.size() != static_cast<std::size_t>(n_models) * width)
    throw AssertionError("");
  if (blender != BlendKind::arithmetic_mean || !weights ||
      weights->size() != static_cast<std::size_t>(n_models))
    throw NotImplementedError("");

  const VexoFrame X = vexo::AsType(VexoType::FLOAT64).write_to_vexo(vexo, iframe);
  std::vector<VexoFrame> by_class(width);
  for (std::size_t i = 0; i < X.size(); ++i) {
    const VexoFrame in{X.get_column(i)};
    const VexoFrame product = in.duplicate();
    vexo += make<vexo::VqT_ConstBinaryOp>(
        in, product, {{"op", Value("multiply")}, {"const", Value((*weights)[i / width])}, {"pos", Value("left")}});
    by_class[i % width].cbind(product);
  }
  VexoFrame out;
  for (std::size_t p = 0; p < width; ++p) {
    const VexoFrame sum{VexoColumn(fmt::format("Sum_{}", p), VexoType::FLOAT64)};
    vexo += make<vexo::VqT_Agg>(by_class[p], sum, {{"op", Value("sum")}});
    out.cbind(sum);
  }
  return out;
}

}  // namespace vennelcore::ensemble
