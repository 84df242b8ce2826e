#pragma once
// The target step of a pipeline: for a classification the label encoder
// fitted on every class, for a regression a target transform (the
// experiment layer's TargetTransformer classes derive from TargetStep).
#include <cstdint>
#include <optional>

#include "framekit/frame/column.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

// A regression step writes its inverse into the scoring pipeline
// (`write_inverse_to_vexo`); the base and the label encoder refuse.
class TargetStep : public vexo::VexoExporter {
 public:
  virtual ~TargetStep() = default;
  // The classes a label encoder knows, in code order; null for a step
  // without classes (a regression transform).
  virtual const framekit::Column* classes() const { return nullptr; }
  // One value per entry of y, in the encoded or transformed scale.
  virtual framekit::Column transform(const framekit::Column& y) const = 0;
  // Fits on y and returns its transform.
  virtual framekit::Column fit_transform(const framekit::Column& y) = 0;
  // Values of the encoded or transformed scale mapped back.
  virtual framekit::Column inverse_transform(const framekit::Column& y) const = 0;

  template <class A>
  void serialize(A& /*ar*/, std::uint32_t /*version*/) {}
};

// Class labels to codes 0..n-1 in ascending label order. Numbers compare by
// value whatever their storage type (1 and 1.0 are one label), so a numeric
// target needs no conversion to match numeric classes; texts compare by code
// point. A missing value is no label.
class LabelEncoder : public TargetStep {
 public:
  LabelEncoder() = default;
  LabelEncoder& fit(const framekit::Column& y);
  const framekit::Column* classes() const override { return classes_ ? &*classes_ : nullptr; }
  // int64 codes; ValueError "y contains previously unseen labels: [...]"
  // for a value (missing included) that fit did not see.
  framekit::Column transform(const framekit::Column& y) const override;
  framekit::Column fit_transform(const framekit::Column& y) override;
  // Codes to labels; ValueError for a code out of range.
  framekit::Column inverse_transform(const framekit::Column& y) const override;
  // Position of each label in classes, -1 where it is none of them.
  std::vector<int64_t> positions(const framekit::Column& y) const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TargetStep>(this), classes_);
  }

 private:
  const framekit::Column& fitted() const;
  std::optional<framekit::Column> classes_;
};

}  // namespace vennelcore::transformers
