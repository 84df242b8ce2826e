#pragma once
// The polar embedding of a cycle: a value t of a cycle of circumference C is
// the point (cos θ, sin θ) with θ = 2π·(t mod C)/C, so values one cycle apart
// meet and the end of a cycle lies next to its start.
#include <numbers>
#include <string>
#include <utility>

#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// Python's float remainder: the sign of the divisor, a zero with the
// divisor's sign; ZeroDivisionError "float modulo" for a zero divisor. NaN
// and infinite dividends give NaN.
double floored_mod(double t, double c);

// The abstract embedding: every operation answers "not implemented".
class Embedding {
 public:
  static constexpr int kInterpretability = 7;
  static constexpr int kInterpretabilityMin = 0;

  constexpr Embedding() = default;
  // The random state is accepted and not kept.
  explicit Embedding(const core::Value& /*random_state*/) {}
  core::Value train(const core::Value& data) const;
  core::Value embed(const core::Value& v) const;
  core::Value reverse(const core::Value& v) const;
};

// A point in polar coordinates; the angle is kept as given, never reduced.
class Polar {
 public:
  explicit Polar(double phi = 0.0, double r = 1.0) : phi_(phi), r_(r) {}
  // "p<phi>r<r>" with Python's float text ("p0.0r1.0").
  std::string str() const;
  double get_phi() const { return phi_; }
  double r() const { return r_; }
  Polar& set_phi(double phi) {
    phi_ = phi;
    return *this;
  }
  // ValueError "math domain error" for an infinite angle.
  std::pair<double, double> xy() const;
  Polar& from_xy(double x, double y);

 protected:
  double phi_;
  double r_;
};

// The same point taken on the unit circle: the radius is neither read nor set.
class Polar1 : public Polar {
 public:
  using Polar::Polar;
  std::pair<double, double> xy() const;
  Polar1& from_xy(double x, double y);
};

class PolarEmbedding : public Embedding {
 public:
  // The radius divides by the double 2π, as every angle does.
  constexpr explicit PolarEmbedding(double circumference)
      : circumference_(circumference), radius_(circumference / (2.0 * std::numbers::pi)) {}

  constexpr double circumference() const { return circumference_; }
  // C / (2π): the factor between a value and its angle.
  constexpr double radius() const { return radius_; }

  constexpr bool train() const { return true; }
  // (cos θ, sin θ) of t; ZeroDivisionError for circumference 0.
  std::pair<double, double> embed(double t) const;
  // The value of the point (x, y), in [0, C].
  double reverse(double x, double y) const;

 private:
  double circumference_;
  double radius_;
  // Each call works on its own point, so calls on one embedding may overlap.
};

}  // namespace vennelcore::transformers
