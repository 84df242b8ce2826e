// The fitted blender's predictions.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::ensemble {

using framekit::NdArray;

NdArray LinearBlenderEx::predict_proba(const NdArray& X, bool pred_contribs) const {
  // A successful fit sets both fields; a failed one leaves both empty.
  if (!blender || !weights) throw ValueError(std::string(messages::kExNotFitted));
  if (X.ndim() != 2) raise<IndexError>(messages::kExOneDim, X.shape_str());
  const framekit::DType out_type = metrics::dtype_global();
  if (!pred_contribs) {
    NdArray p = blend(*blender, X, *weights, group_width_or_pdim(std::nullopt)).astype(out_type);
    // A single score per row is returned one-dimensional, while several classes keep their
    // columns.
    return p.cols() == 1 ? p.ravel() : p;
  }
  // Each model brings an equal block of columns: 12 columns for 3 models give blocks of 4. With 13
  // the division still gives 4, but 4 * 3 differs from 13 and the input is refused.
  const std::size_t width = X.cols() / static_cast<std::size_t>(n_models);
  if (width * static_cast<std::size_t>(n_models) != X.cols())
    raise<ValueError>(messages::kExContribWidth, X.cols(), n_models);
  return blend(*blender, X, *weights, width).astype(out_type);
}

NdArray LinearBlenderEx::predict(const NdArray& X, bool pred_contribs) const {
  const NdArray p = predict_proba(X, pred_contribs).astype(metrics::dtype_global());
  if (!classification) return p;
  if (group_width_or_pdim(std::nullopt) == 1) {
    // Each entry rounded, half to even: a blended probability of exactly
    // 0.5 is class 0. The result keeps the shape of what was rounded.
    std::vector<std::int64_t> cls(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      const double v = p.get(i);
      // Converting NaN or infinity to an integer is undefined in C++, so such entries get the
      // lowest int64 value instead.
      cls[i] = std::isfinite(v) ? static_cast<std::int64_t>(std::nearbyint(v))
                                : std::numeric_limits<std::int64_t>::min();
    }
    return p.ndim() == 1 ? NdArray::from_vector(cls) : NdArray::from_vector(cls, p.rows(), p.cols());
  }
  // The result is the position of the largest column in each row, not an entry of `labels`.
  return framekit::argmax(p, 1);
}

}  // namespace vennelcore::ensemble
