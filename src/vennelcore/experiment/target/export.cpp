// The target transforms in the scoring pipeline: each chain repeats its
// in-process map step by step, at the same precisions (the engine's floating
// type, with exp, log, sqrt and powers into float64 columns cast back).
// An unfitted transform fails where its chain first needs a bound, and the
// operations appended before that step stay in the writer: a constant
// operation refuses the missing bound (AssertionError, its own check),
// arithmetic on it is a TypeError, and so is a clip to the fitted range, which
// is never written without its bounds.
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/clip_op.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::experiment {

using vexo::AsType;
using vexo::make;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;
using vexo::VexoWriter;

namespace {

bool global_is_f32() {
  return metrics::dtype_global() == framekit::DType::float32;
}

// A chain over one frame: each step appends one op into a fresh frame and
// makes it the current one.
class Chain {
 public:
  Chain(VexoWriter& vexo, const VexoFrame& iframe)
      : vexo_(vexo), cur_(AsType::global_float().write_to_vexo(vexo, iframe)) {}

  Chain& constant(const char* op, double c, const char* pos = "right") { return constant(op, Value(c), pos); }
  Chain& constant(const char* op, Value c, const char* pos = "right", Value eps = Value()) {
    ValueMap p{{"op", Value(op)}, {"const", std::move(c)}, {"pos", Value(pos)}};
    if (!eps.is_null()) p.set("eps", std::move(eps));
    return step<vexo::VqT_ConstBinaryOp>(cur_.duplicate(), std::move(p));
  }
  Chain& clip(Value lo, Value hi) {
    return step<vexo::VqT_Clip>(cur_.duplicate(), {{"min", std::move(lo)}, {"max", std::move(hi)}});
  }
  Chain& clip(double lo, double hi) { return clip(Value(lo), Value(hi)); }
  // A real function into float64 columns, then cast back to the floating type.
  template <class Op>
  Chain& real(ValueMap params = {}) {
    VexoFrame out;
    for (const auto& c : cur_) out += VexoColumn(c.name(), VexoType::FLOAT64);
    step<Op>(out, std::move(params));
    cur_ = AsType::global_float().write_to_vexo(vexo_, cur_);
    return *this;
  }
  Chain& then(const std::function<VexoFrame(VexoWriter&, const VexoFrame&)>& f) {
    cur_ = f(vexo_, cur_);
    return *this;
  }
  VexoFrame result() const { return cur_.shallowcopy(); }

 private:
  template <class Op>
  Chain& step(VexoFrame out, ValueMap params) {
    vexo_ += make<Op>(cur_, out, std::move(params));
    cur_ = std::move(out);
    return *this;
  }
  VexoWriter& vexo_;
  VexoFrame cur_;
};

const Value kZero(std::int64_t{0});
const Value kNone;

// A fitted bound, or none for an unfitted transform (which the constant
// operation taking it refuses).
Value target_bound(const std::optional<double>& b) {
  return b ? Value(*b) : Value();
}

void require_one_column(const VexoFrame& iframe) {
  if (iframe.size() != 1) throw AssertionError("");
}

}  // namespace

// --- identity ---------------------------------------------------------------

VexoFrame TargetTransformer_identity::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  require_one_column(iframe);
  return AsType::global_float().write_to_vexo(vexo, iframe);
}

VexoFrame TargetTransformer_identity::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  require_one_column(iframe);
  Chain c(vexo, iframe);
  return c.clip(fitted_min(), fitted_max()).result();
}

// --- unit box ---------------------------------------------------------------

VexoFrame TargetTransformer_unit_box::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  c.constant("subtract", target_bound(min));
  const double lo = fitted_min(), hi = fitted_max();
  if (hi != lo) c.constant("divide", (hi - lo) * inv_scale);
  return c.result();
}

VexoFrame TargetTransformer_unit_box::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  // Unfitted, the two missing bounds count as equal: no scaling step.
  if (min && max && *max != *min) c.constant("multiply", (*max - *min) * inv_scale);
  c.constant("add", target_bound(min));
  return c.clip(fitted_min(), fitted_max()).result();
}

// --- log --------------------------------------------------------------------

VexoFrame TargetTransformer_log::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  c.real<vexo::VqT_ExpM1>().constant("add", target_bound(min));
  return c.clip(fitted_min(), fitted_max()).result();
}

// --- powers -----------------------------------------------------------------

namespace {
VexoFrame power_forward(VexoWriter& vexo, const VexoFrame& iframe, Value lo, Value exp) {
  Chain c(vexo, iframe);
  c.constant("subtract", lo).clip(kZero, kNone);
  if (exp.is_null()) return c.real<vexo::VqT_Sqrt>().result();
  return c.real<vexo::VqT_Power>({{"exp", std::move(exp)}}).result();
}
// `bounds` gives the fitted range once the constant step has taken `lo`.
VexoFrame power_inverse(VexoWriter& vexo, const VexoFrame& iframe, Value lo,
                        const std::function<std::pair<double, double>()>& bounds, Value exp) {
  Chain c(vexo, iframe);
  c.clip(kZero, kNone);
  if (exp.is_null())
    c.real<vexo::VqT_Sqrt>();
  else
    c.real<vexo::VqT_Power>({{"exp", std::move(exp)}});
  c.constant("add", std::move(lo));
  const auto [a, b] = bounds();
  return c.clip(a, b).result();
}
}  // namespace

VexoFrame TargetTransformer_square::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return power_forward(vexo, iframe, target_bound(min), Value(std::int64_t{2}));
}
VexoFrame TargetTransformer_square::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return power_inverse(
      vexo, iframe, target_bound(min), [this] { return std::make_pair(fitted_min(), fitted_max()); }, kNone);
}
VexoFrame TargetTransformer_sqrt::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return power_forward(vexo, iframe, target_bound(min), kNone);
}
VexoFrame TargetTransformer_sqrt::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return power_inverse(
      vexo, iframe, target_bound(min), [this] { return std::make_pair(fitted_min(), fitted_max()); },
      Value(std::int64_t{2}));
}
VexoFrame TargetTransformer_double_sqrt::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return power_forward(vexo, iframe, target_bound(min), Value(0.25));
}
VexoFrame TargetTransformer_double_sqrt::write_inverse_to_vexo(VexoWriter& vexo,
                                                               const VexoFrame& iframe) const {
  return power_inverse(
      vexo, iframe, target_bound(min), [this] { return std::make_pair(fitted_min(), fitted_max()); },
      Value(std::int64_t{4}));
}

// --- reciprocal -------------------------------------------------------------

VexoFrame TargetTransformer_inverse::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  return Chain(vexo, iframe).constant("divide", Value(std::int64_t{1}), "left", Value(1e-15)).result();
}

VexoFrame TargetTransformer_inverse::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  c.constant("divide", Value(std::int64_t{1}), "left", Value(1e-15));
  return c.clip(fitted_min(), fitted_max()).result();
}

// --- Anscombe ---------------------------------------------------------------

VexoFrame TargetTransformer_Anscombe::write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  return c.constant("add", 0.375 - fitted_min())
      .clip(Value(0.375), kNone)
      .real<vexo::VqT_Sqrt>()
      .constant("multiply", Value(std::int64_t{2}))
      .result();
}

VexoFrame TargetTransformer_Anscombe::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  c.constant("divide", Value(std::int64_t{2})).real<vexo::VqT_Power>({{"exp", Value(std::int64_t{2})}});
  const double lo = fitted_min(), hi = fitted_max();
  return c.constant("add", lo - 0.375).clip(lo, hi).result();
}

// --- logit and sigmoid ------------------------------------------------------

VexoFrame TargetTransformer_logit::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  Chain c(vexo, iframe);
  c.clip(kZero, kNone).constant("multiply", Value(std::int64_t{-1})).real<vexo::VqT_Exp>();
  const double lo = fitted_min(), hi = fitted_max();
  return c.constant("multiply", hi - lo).constant("subtract", hi, "left").result();
}

VexoFrame TargetTransformer_sigmoid::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  // Unfitted, the chain meets its scaler's export before the bounds, as the
  // in-memory inverse meets the scaler.
  const bool f32 = global_is_f32();
  const double tiny = f32 ? std::numeric_limits<float>::min() : std::numeric_limits<double>::min();
  const double below_one = f32 ? 1.0 - std::numeric_limits<float>::epsilon() / 2
                               : 1.0 - std::numeric_limits<double>::epsilon() / 2;
  return Chain(vexo, iframe)
      .clip(tiny, below_one)
      .constant("divide", Value(std::int64_t{1}), "left")
      .constant("subtract", Value(std::int64_t{1}))
      .real<vexo::VqT_Log>()
      .constant("multiply", Value(std::int64_t{-1}))
      .then([&](VexoWriter& v, const VexoFrame& f) { return scaler.write_inverse_to_vexo(v, f); })
      .clip(fitted_min(), fitted_max())
      .result();
}

// --- the scaler -------------------------------------------------------------

VexoFrame MinMaxScaler::write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const {
  const VexoFrame xnew = AsType(VexoType::FLOAT64, {VexoType::FLOAT32}).write_to_vexo(vexo, iframe);
  if (!fitted()) throw AttributeError(std::string(kScalerNotFitted));
  const VexoFrame xoff = xnew.duplicate();
  vexo += make<vexo::VqT_ConstBinaryOp>(
      xnew, xoff, {{"op", Value("subtract")}, {"const", Value(min_)}, {"pos", Value("right")}});
  VexoFrame oframe = xoff.duplicate();
  vexo += make<vexo::VqT_ConstBinaryOp>(
      xoff, oframe, {{"op", Value("divide")}, {"const", Value(scale_)}, {"pos", Value("right")}});
  return oframe;
}

}  // namespace vennelcore::experiment
