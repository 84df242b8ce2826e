#pragma once
// The ten kinds of target transform. All but unit box, logit and sigmoid
// hold only the fitted `min` and `max`.

#include <string_view>

#include "vennelcore/experiment/target/min_max_scaler.h"
#include "vennelcore/experiment/target/transform.h"

namespace vennelcore::experiment {

#define VZ_TARGET_KIND_TRAITS(NAME, INTERP, FORWARD)                      \
  static constexpr std::string_view kName = NAME;                         \
  static constexpr int kInterpretability = INTERP;                        \
  static constexpr bool kForwardExport = FORWARD;                         \
  std::string_view name() const override {                                \
    return kName;                                                         \
  }                                                                       \
  int interpretability() const override {                                 \
    return kInterpretability;                                             \
  }                                                                       \
  bool vexo() const override {                                            \
    return true;                                                          \
  }                                                                       \
  bool has_forward_export() const override {                              \
    return kForwardExport;                                                \
  }                                                                       \
  framekit::NdArray transform(const framekit::NdArray& y) const override;                               \
  framekit::NdArray inverse_transform(const framekit::NdArray& y) const override; \
  vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override

// The forward pipeline form of the kinds that have one.
#define VZ_TARGET_KIND_FORWARD \
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override

// Kinds whose state is the base's alone.
#define VZ_TARGET_KIND_BASE_STATE                    \
  template <class A>                                 \
  void serialize(A& ar, std::uint32_t /*version*/) { \
    ar(cereal::base_class<TargetTransformer>(this)); \
  }

// y as it is; the inverse limited to the fitted range.
class TargetTransformer_identity final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_identity", 11, true);
  VZ_TARGET_KIND_BASE_STATE
};

// The fitted range mapped linearly onto [0, scale]; a constant target is only shifted.
class TargetTransformer_unit_box final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_unit_box", 11, true);
  // The scale is taken as given: 0 gives an infinite reciprocal. A negative
  // scale maps the fitted range onto [scale, 0] and back.
  explicit TargetTransformer_unit_box(double scale = 1e6);
  double inv_scale;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TargetTransformer>(this), inv_scale);
  }
};

// ln(1 + max(y - min, 0)).
class TargetTransformer_log final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_TRAITS("TargetTransformer_log", 11, false);
  VZ_TARGET_KIND_BASE_STATE
};

// max(y - min, 0)^2.
class TargetTransformer_square final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_square", 9, true);
  VZ_TARGET_KIND_BASE_STATE
};

// sqrt(max(y - min, 0)).
class TargetTransformer_sqrt final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_sqrt", 9, true);
  VZ_TARGET_KIND_BASE_STATE
};

// max(y - min, 0)^0.25.
class TargetTransformer_double_sqrt final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_double_sqrt", 8, true);
  VZ_TARGET_KIND_BASE_STATE
};

// The guarded reciprocal sign(y) / (|y| + 1e-15), zero counted positive; its own inverse.
class TargetTransformer_inverse final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_inverse", 4, true);
  VZ_TARGET_KIND_BASE_STATE
};

// 2 * sqrt(max(y - min, 0) + 3/8).
class TargetTransformer_Anscombe final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_FORWARD;
  VZ_TARGET_KIND_TRAITS("TargetTransformer_Anscombe", 5, true);
  VZ_TARGET_KIND_BASE_STATE
};

// log1p(n / (1 - n)) of the target scaled onto [0, 1 - eps].
class TargetTransformer_logit final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_TRAITS("TargetTransformer_logit", 6, false);
  explicit TargetTransformer_logit(double eps = 1e-15) : eps(eps) {}
  TargetTransformer& fit(const framekit::NdArray& y) override;
  // The upper clip of the scaled target is 1 - eps. With the 32-bit floating
  // type every `transform` first writes the spacing below 1 of that type
  // (2^-24) into `eps`, replacing the constructor's value.
  mutable double eps;
  MinMaxScaler scaler;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TargetTransformer>(this), eps, scaler);
  }
};

// The logistic function of the target scaled onto [-scale, scale].
class TargetTransformer_sigmoid final : public TargetTransformer {
 public:
  VZ_TARGET_KIND_TRAITS("TargetTransformer_sigmoid", 6, false);
  // scale is 6 with the 32-bit floating type, else 10.
  TargetTransformer_sigmoid();
  TargetTransformer& fit(const framekit::NdArray& y) override;
  double scale;
  MinMaxScaler scaler;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TargetTransformer>(this), scale, scaler);
  }
};

#undef VZ_TARGET_KIND_TRAITS
#undef VZ_TARGET_KIND_BASE_STATE
#undef VZ_TARGET_KIND_FORWARD

}  // namespace vennelcore::experiment
