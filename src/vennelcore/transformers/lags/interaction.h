#pragma once
// One two-way interaction of lags of one series: the value lh_size steps
// back combined with the value rh_size steps back by "+", "-", "*" or "/".
// Wherever an operand equals the marker, or the divisor of "/" lies within
// 1e-08 of zero, the result is the marker. The same evaluation is written
// into the scoring pipeline by calculate_vexo.
//
// Genes make one from two lag sizes and a symbol; the lag-interaction
// transformer holds them and never changes them, so threads share them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <cereal/types/base_class.hpp>
#include <cereal/types/string.hpp>

#include "framekit/frame/column.h"
#include "vennelcore/core/value.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

class LagsInteraction : public core::ValueObject {
 public:
  LagsInteraction() = default;
  // `op`: a symbol or its short name ("add", "sub", "mul", "div"); anything
  // else is a ValueError "Invalid operator: {}.".
  LagsInteraction(std::int64_t lh_size, std::int64_t rh_size, std::string_view op);
  // As genes hand it over: the operator must be text (a TypeError naming
  // `operator` otherwise) or None, which is no operator (the ValueError).
  static LagsInteraction from_values(const core::Value& lh_size, const core::Value& rh_size, const core::Value& op);

  std::int64_t lh_size() const { return lh_size_; }
  std::int64_t rh_size() const { return rh_size_; }
  // The symbol.
  const std::string& op() const { return operator_; }
  const std::string& operator_symbol() const { return operator_; }
  // "add", "sub", "mul" or "div".
  std::string operator_txt() const;
  static std::vector<std::string> supported_operators();

  // x op y where neither is the marker and the operator is defined, the
  // marker elsewhere. The result type is the wider of the operands'
  // (bool < int32 < int64 < float32 < float64), float64 for "/" and at
  // least int64 for the others. Operands of different lengths are a
  // ValueError.
  framekit::Column calculate(const framekit::Column& x, const framekit::Column& y, double nan_value) const;

  // The same as pipeline ops: the marker replaced by a missing value on
  // both sides, the casts to the result type, for "/" the divisors within
  // 1e-08 of zero made missing, the arithmetic, and the fill of missing
  // results with the marker. One result column, named "0".
  vexo::VexoFrame calculate_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& xframe,
                                 const vexo::VexoFrame& yframe, double nan_value) const;

  // "LagsInteraction: Lag-1 / Lag-7".
  std::string repr_str() const;

  std::string type_name() const override { return "LagsInteraction"; }
  std::string repr() const override { return repr_str(); }
  bool equals(const core::ValueObject& other) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<core::ValueObject>(this), lh_size_, rh_size_, operator_);
  }

 private:
  std::int64_t lh_size_ = 0;
  std::int64_t rh_size_ = 0;
  std::string operator_ = "+";
};

}  // namespace vennelcore::transformers

// core::ValueObject's empty non-member serialize (storage/value.h, included
// above) is found for this class too; naming its member serialize keeps
// cereal from counting two and binding it to no archive, which left a stored
// interaction that could not be loaded through its base.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::transformers::LagsInteraction,
                                   cereal::specialization::member_serialize);
