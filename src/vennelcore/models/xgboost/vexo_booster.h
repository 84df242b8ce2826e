#pragma once
// An XGBoost booster as the scoring pipeline's model ops hold it. The
// XGBoost and the "lightgbm" families (XGBoost's histogram booster) both
// export through it.
#include <memory>
#include <string>

#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/booster.h"

namespace vennelcore::models {

class XgbVexoBooster : public vexo::VexoBooster {
 public:
  // Takes the booster; exporters pass a copy, since the op renames its
  // features.
  explicit XgbVexoBooster(XgbBooster booster) : booster_(std::move(booster)) {}

  std::optional<std::vector<std::string>> feature_names() const override { return booster_.feature_names(); }
  void set_feature_names(const std::vector<std::string>& names) override {
    booster_.set_feature_names(names);
  }
  std::string model_json() const override { return booster_.save_raw("json"); }
  std::string model_json_named(const std::vector<std::string>& names) const override {
    XgbBooster named = booster_.copy();
    named.set_feature_names(names);
    return named.save_raw("json");
  }

  const XgbBooster& booster() const { return booster_; }

 private:
  XgbBooster booster_;
};

// A model's identifier (hex text) read as one 128-bit integer, in decimal:
// the number in the names of its model entries ("xgb_%s.model").
std::string uuid_decimal(const std::string& uuid);

// The booster's input columns as prediction in process hands them to the
// library: an infinite value, or one beyond the float range, becomes the
// largest float of its sign (the runtime's booster would refuse infinities).
// One Clip per column into a column of the same name and type.
vexo::VexoFrame float_range_inputs(vexo::VexoWriter& vexo, const vexo::VexoFrame& frame);

inline core::Value vexo_booster_value(XgbBooster booster) {
  return core::Value(std::make_shared<XgbVexoBooster>(std::move(booster)));
}

}  // namespace vennelcore::models
