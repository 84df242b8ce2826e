#pragma once
// Fills missing values column by column, in place: every numeric (int or
// real) column seen at fit gets the largest finite value of the engine's
// float type for its missing values, +infinity and -infinity alike; every
// other column, and every column the fit never saw, gets
// the text "__VAZ__NaN__" for its missing values.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class nan_replacer : public vexo::VexoExporter {
 public:
  static constexpr std::string_view kNanValue = "__VAZ__NaN__";
  static constexpr bool kVexo = true;

  nan_replacer() = default;

  // Decides the fill of each numeric column of X; nothing else is kept.
  nan_replacer& fit(const framekit::Frame& X);
  // Replaces in X itself and returns it.
  framekit::Frame& transform(framekit::Frame& X) const;
  framekit::Frame& fit_transform(framekit::Frame& X);
  // The same replacement in the scoring pipeline, one output column per
  // input column, in input order.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // Column name to its numeric fill, for the columns the last fit found numeric.
  const std::map<std::string, double>& num_nans() const { return num_nans_; }
  const std::string& nan_value() const { return nan_value_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(num_nans_, nan_value_);
  }

 private:
  std::map<std::string, double> num_nans_;
  std::string nan_value_{kNanValue};
};

}  // namespace vennelcore::transformers
