#include "vennelcore/transformers/dates/polar.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

double floored_mod(double t, double c) {
  if (c == 0.0) throw ZeroDivisionError(std::string(kFloatModulo));
  double m = std::fmod(t, c);
  if (m != 0.0) {
    if ((c < 0) != (m < 0)) m += c;
  } else {
    m = std::copysign(0.0, c);
  }
  return m;
}

core::Value Embedding::train(const core::Value& /*data*/) const {
  return core::Value(std::string(kNotImplemented));
}
core::Value Embedding::embed(const core::Value& /*v*/) const {
  return core::Value(std::string(kNotImplemented));
}
core::Value Embedding::reverse(const core::Value& /*v*/) const {
  return core::Value(std::string(kNotImplemented));
}

std::string Polar::str() const {
  return "p" + py_str(core::Value(phi_)) + "r" + py_str(core::Value(r_));
}

namespace {

// The cosine and sine of an infinite angle are no numbers: a domain error,
// as the math library reports it, rather than a NaN point.
void refuse_infinite_angle(double phi) {
  if (std::isinf(phi)) throw ValueError(std::string(kMathDomainError));
}

}  // namespace

std::pair<double, double> Polar::xy() const {
  refuse_infinite_angle(phi_);
  return {r_ * std::cos(phi_), r_ * std::sin(phi_)};
}

Polar& Polar::from_xy(double x, double y) {
  r_ = std::sqrt(x * x + y * y);
  phi_ = std::atan2(y, x);
  return *this;
}

std::pair<double, double> Polar1::xy() const {
  refuse_infinite_angle(phi_);
  return {std::cos(phi_), std::sin(phi_)};
}

Polar1& Polar1::from_xy(double x, double y) {
  phi_ = std::atan2(y, x);
  return *this;
}

std::pair<double, double> PolarEmbedding::embed(double t) const {
  Polar1 polar;
  return polar.set_phi(floored_mod(t, circumference_) / radius_).xy();
}

double PolarEmbedding::reverse(double x, double y) const {
  Polar1 polar;
  return floored_mod(polar.from_xy(x, y).get_phi() * radius_, circumference_);
}

}  // namespace vennelcore::transformers
