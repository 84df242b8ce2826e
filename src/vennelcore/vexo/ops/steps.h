#pragma once
// Reusable export steps that exporters call between their own ops: the cast
// of a frame to one type (`AsType`) and the lookup table (`MergeTransformer`).
//
//   VexoFrame x = AsType("float64", {VexoType::FLOAT32}).write_to_vexo(vexo, iframe);
//   VexoFrame kv = MergeTransformer::from_frame(stats, {"cat"}, Value(0.0)).write_to_vexo(vexo, x);
#include <set>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::vexo {

class VexoTransformerHelper {
 public:
  virtual ~VexoTransformerHelper() = default;
  // NotImplementedError in the base.
  virtual VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const;
};

// Casts every column of a frame to one type. A frame whose columns all share
// one type listed in `ignore` passes whole; otherwise columns of the target
// type pass (same columns) and every other column gets one VqT_AsType into a
// new column of the same name. A text column cast to a date carries the
// writer's date format for it.
class AsType final : public VexoTransformerHelper {
 public:
  explicit AsType(VexoType newtype, std::set<VexoType> ignore = {})
      : type_(newtype), ignore_(std::move(ignore)) {}
  // Designators as `typemap` takes them (KeyError for an unknown one).
  explicit AsType(std::string_view newtype, const std::vector<std::string>& ignore = {});
  // The engine's floating type (`dtype_global`).
  static AsType global_float();

  VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const override;

  VexoType type() const { return type_; }

 private:
  VexoType type_;
  std::set<VexoType> ignore_;
};

// A lookup table carried into the pipeline as one VqT_Map: the key columns of
// a scored row select a table row whose values fill new value columns; a key
// not in the table gets `missing`. The result holds the key columns (the
// caller's own), then the value columns in table order.
class MergeTransformer final : public VexoTransformerHelper {
 public:
  struct Row {
    std::vector<Value> key;
    std::vector<Value> values;
  };
  // `missing`: a list with one entry per value column (anything else is
  // refused by the map op when written).
  MergeTransformer(std::vector<std::string> key, std::vector<std::string> names, std::vector<VexoType> types,
                   std::vector<Row> values, Value missing = Value());

  // Keyed by the columns `key` of `frame`, every other column a value column
  // (its storage type giving the column type). `missing` that is not a list
  // or tuple is used for every value column.
  static MergeTransformer from_frame(const framekit::Frame& frame, const std::vector<std::string>& key,
                                     const Value& missing = Value());

  VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const override;

  const std::vector<std::string>& key() const { return key_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<VexoType>& types() const { return types_; }
  const std::vector<Row>& values() const { return values_; }
  const Value& missing() const { return missing_; }

 private:
  std::vector<std::string> key_;
  std::vector<std::string> names_;
  std::vector<VexoType> types_;
  std::vector<Row> values_;
  Value missing_;
};

}  // namespace vennelcore::vexo
