#pragma once
// SurrogateModel: an explainer fitted on the data and predictions of a model
// under interpretation, learning one of its columns (the prediction column)
// so that it can stand in for the model. Every surrogate shares five
// parameters (fold, ignored, response and weights columns, seed), held in an
// ordered dict of the ones given; `fit` lays one call's overrides over a copy
// of them, validates the model's data and hands over to the kind's fitting.
//
// A fitted surrogate is saved under W/N/T/T.pickle (work directory, name,
// type name) in the engine's object envelope, and loaded back through its
// concrete class, which refuses a file holding any other kind.
#include <memory>
#include <string>
#include <vector>

#include "lumex/core/model.h"
#include "lumex/explanation/explainer.h"
#include "vennelcore/core/value.h"

namespace lumex::surrogate {

using core::InterpretableModel;
using explanation::Kwargs;
using vennelcore::core::Value;

// True for the element types of text and mixed columns of a table in memory;
// a backend frame's type words ("Enum", "String", "Numeric") are neither.
bool is_text_type(const std::string& type);

class SurrogateModel : public explanation::Explainer {
 public:
  static const std::vector<std::string>& common_parameters();

  Value fold_column() const { return parm("fold_column"); }
  void set_fold_column(const Value& v) { parms_.set(Value("fold_column"), v); }
  Value ignored_columns() const { return parm("ignored_columns"); }
  void set_ignored_columns(const Value& v) { parms_.set(Value("ignored_columns"), v); }
  Value response_column() const { return parm("response_column"); }
  void set_response_column(const Value& v) { parms_.set(Value("response_column"), v); }
  Value seed() const { return parm("seed"); }
  void set_seed(const Value& v) { parms_.set(Value("seed"), v); }
  Value weights_column() const { return parm("weights_column"); }
  void set_weights_column(const Value& v) { parms_.set(Value("weights_column"), v); }
  // The parameters given, in their order.
  const Value& parms() const { return parms_; }

  // Validates and fits with the stored parameters and these overrides; the
  // stored parameters are unchanged afterwards.
  void fit(const std::shared_ptr<InterpretableModel>& model, const Kwargs& overrides = {});
  // The checks of the model's data against `parms` (a dict).
  void _validate(const InterpretableModel& model, const Value& parms);

  // Predictions of the fitted surrogate, one per row of `X`.
  virtual std::vector<double> predict(const core::Data& X) = 0;
  // Writes the fitted surrogate where `load` finds it; the directory written.
  virtual std::string save() = 0;
  // The kind's type name ("klime"), which names its directory and file.
  virtual std::string type_name() const = 0;

  // The surrogate saved under work_dir/name, which must be of class C; what
  // the file leaves out is restored from the backend.
  template <class C>
  static std::shared_ptr<C> load(const std::string& work_dir, const std::string& name) {
    return std::static_pointer_cast<C>(load_checked(work_dir, name, C::surrogate_type(), C::kClassName));
  }

 protected:
  explicit SurrogateModel(const Kwargs& kwargs);
  void set_param(const std::string& name, const Value& value) override;
  Value parm(const char* key) const { return parms_.get(Value(key), Value()); }

  virtual void _validate_impl(const InterpretableModel&, const Value&) {}
  virtual void _fit_impl(const std::shared_ptr<InterpretableModel>& model, const Value& parms) = 0;
  // Restores what the saved form leaves out; the backend model must lie
  // within `work_dir`, the directory the surrogate was loaded from.
  virtual void load_internal(const std::string& work_dir) = 0;

  Value parms_ = Value::dict();

 public:
  template <class Archive>
  void serialize(Archive& ar, std::uint32_t) {
    ar(parms_);
  }

 private:
  static std::shared_ptr<SurrogateModel> load_checked(const std::string& work_dir, const std::string& name,
                                                      const std::string& type, const std::string& class_name);
};

}  // namespace lumex::surrogate
