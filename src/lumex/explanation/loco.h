#pragma once
// Leave one covariate out: for every row and input column, how much the
// model's prediction changes when that column is set missing or replaced by
// its mean or median (the mode for a categorical column). The backend
// computes it as a job and keeps the result frame: per row the base
// prediction and, per column, the new prediction minus the base one.
//
// Settings (an ordered dict, each set through its checking setter):
// "replace_val" none / "mean" / "median", "leaf_removal_method" (random
// forests only), "row_offset" (-1: the whole frame), and on the backend
// "loco_frame_id", the key of the result frame (a fresh one per run when
// none or empty).
#include <memory>
#include <string>
#include <string_view>

#include "lumex/core/model.h"
#include "lumex/explanation/explainer.h"
#include "lumex/utils/qiro.h"
#include "vennelcore/core/value.h"

namespace lumex::explanation {

enum class LocoBackend { QIRO = 1 };
// "LocoBackend.QIRO"; the number for any other value.
std::string backend_text(LocoBackend backend);

void set_leaf_removal_metod(Value& parms, const Value& leaf_removal_method);
void set_replace_val(Value& parms, const Value& replace_val);
void set_row_offset(Value& parms, const Value& row_offset);
void set_loco_frame_id(Value& parms, const Value& loco_frame_id);
// "loco_" + name + "_" + a number no other call of this process gives.
std::string _loco_frame_name(const std::string& name);

class LocoQiro;

class Loco : public DatasetExplainer {
 public:
  static constexpr std::string_view kExplainerType = "loco";

  std::string explainer_type() const override { return std::string(kExplainerType); }

  Value leaf_removal_method() const { return parm("leaf_removal_method"); }
  void set_leaf_removal_method(const Value& v) { set_leaf_removal_metod(parms_, v); }
  Value replace_val() const { return parm("replace_val"); }
  void set_replace_val(const Value& v) { explanation::set_replace_val(parms_, v); }
  Value row_offset() const { return parm("row_offset"); }
  void set_row_offset(const Value& v) { explanation::set_row_offset(parms_, v); }

  // The settings in their order.
  const Value& parms() const { return parms_; }
  LocoBackend backend() const { return backend_; }
  // The name and library context of the last model explained (none before).
  const std::optional<std::string>& name() const { return name_; }
  const std::shared_ptr<core::LUMEX>& lumex() const { return lumex_; }

  // True when the model holds a model object and data.
  static bool can_interpret(const InterpretableModel& model, const Kwargs& kwargs = {});
  static std::shared_ptr<LocoQiro> instantiate(LocoBackend backend, const Kwargs& kwargs = {});

 protected:
  Loco(LocoBackend backend, const Kwargs& kwargs);
  void set_param(const std::string& name, const Value& value) override;
  Value parm(const char* key) const;

  Value parms_ = Value::dict();
  LocoBackend backend_;
  std::optional<std::string> name_;
  std::shared_ptr<core::LUMEX> lumex_;
};

class LocoQiro : public Loco {
 public:
  explicit LocoQiro(LocoBackend backend = LocoBackend::QIRO, const Kwargs& kwargs = {});

  // Runs the backend's job for the model and its data and returns the
  // result frame, which stays on the backend and belongs to the caller. The
  // keyword arguments override settings for this run only. Data uploaded
  // for the run is removed however the run ends.
  qiro::QiroFrame explain(const std::shared_ptr<InterpretableModel>& model, const Kwargs& kwargs = {});

  Value loco_frame_id() const { return parm("loco_frame_id"); }
  void set_loco_frame_id(const Value& v) { explanation::set_loco_frame_id(parms_, v); }

  // True when the model holds data and a backend model: a random forest when
  // `leaf_removal_method` is the boolean true, any backend model otherwise.
  static bool can_interpret(const InterpretableModel& model, const Kwargs& kwargs = {});

 protected:
  void set_param(const std::string& name, const Value& value) override;
};

}  // namespace lumex::explanation
