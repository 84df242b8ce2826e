#pragma once
// The base of every scoring-pipeline op.
//
// An op reads the columns of its input frame, computes, and writes the
// columns of its output frame, under keyword parameters. It is made once,
// checked as it is made, and never changes afterwards:
//
//   auto op = vexo::make<VqT_Clip>(iframe, oframe, {{"min", 0.0}, {"max", Value()}});
//   writer += op;
//
// `make` runs the op's own `validate_parameters` on a copy of the keyword
// map and keeps the map itself (every entry, including those the checks took
// out of the copy); a failed check throws and leaves no op. The writer turns
// the op into the saved pipeline through three hooks: the text form
// `tovexo`, the record `toprotobuf` and the archive entries
// `write_aux_files`.
//
// An op class derives from VexoOp<Self> and gives NAME (its name in the text
// form, the class name without "VqT_"), CLASS, DOC (what the runtime
// computes), `validate_parameters` and `toprotobuf`. Its checks take each
// parameter they accept out of the map (`take`), test it and the frames, and
// end with the base's `validate_parameters`, which refuses repeated columns,
// columns shared by both frames and any parameter left over. All checks are
// always on.
#include <memory>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/frame.h"

namespace vexopb {
class Transform;
}

namespace vennelcore::vexo {

class PipelineArchive;
class VexoWriter;
class VexoTransformer;

template <class Op>
std::shared_ptr<Op> make(VexoFrame iframe, VexoFrame oframe, ValueMap kws = {});

// Only `make` builds ops.
class OpKey {
  OpKey() = default;
  template <class Op>
  friend std::shared_ptr<Op> make(VexoFrame, VexoFrame, ValueMap);
};

class VexoTransformer {
 public:
  static constexpr std::string_view NAME = "?";
  static constexpr std::string_view CLASS = "VexoTransformer";
  static constexpr std::string_view DOC = "";

  explicit VexoTransformer(OpKey) {}
  virtual ~VexoTransformer() = default;
  VexoTransformer(const VexoTransformer&) = delete;
  VexoTransformer& operator=(const VexoTransformer&) = delete;

  virtual std::string_view name() const { return NAME; }
  virtual std::string_view class_name() const { return CLASS; }
  virtual std::string_view doc() const { return DOC; }

  const VexoFrame& iframe() const { return iframe_; }
  const VexoFrame& oframe() const { return oframe_; }
  // The keyword parameters as given, in the caller's order.
  const ValueMap& params() const { return params_; }

  // The base's checks: no column twice in a frame, no column in both
  // frames, no parameter left in `params`.
  virtual void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const;

  // The op's lines of the pipeline's text form: name, inputs, outputs, then
  // one line for each parameter that is not none, in order. With `parallel`
  // the parameter values are rendered on up to 8 threads; the text is the same.
  std::string tovexo(bool parallel = false) const;

  // Writes the op's own archive entries under `base_dir`; the base writes none.
  virtual void write_aux_files(PipelineArchive& ziph, std::string_view base_dir, bool parallel = false) const;

  // Appends the op's input and output names to `pb_tran` and fills its own
  // record (tables go into `ziph` under `base_dir`). The base has no record
  // and fails with "not implemented".
  virtual void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const;

  // Called by the writer once the op is appended to it.
  virtual void on_append(VexoWriter& writer);

 protected:
  // An own constructor's first step: take the constructor arguments that are
  // objects rather than parameters (a booster, a nested writer) out of `kws`
  // into fields, before the checks run.
  virtual void take_arguments(ValueMap& kws);
  // An own constructor's last step, once the fields are set.
  virtual void after_construction();
  // For the few ops whose own constructor adjusts the kept parameters.
  ValueMap& mutable_params() { return params_; }

 private:
  template <class Op>
  friend std::shared_ptr<Op> make(VexoFrame, VexoFrame, ValueMap);
  void construct(VexoFrame iframe, VexoFrame oframe, ValueMap kws);

  VexoFrame iframe_;
  VexoFrame oframe_;
  ValueMap params_;
};

// What every op class shares: its names and documentation.
template <class Self>
class VexoOp : public VexoTransformer {
 public:
  using VexoTransformer::VexoTransformer;
  std::string_view name() const override { return Self::NAME; }
  std::string_view class_name() const override { return Self::CLASS; }
  std::string_view doc() const override { return Self::DOC; }
};

template <class Op>
std::shared_ptr<Op> make(VexoFrame iframe, VexoFrame oframe, ValueMap kws) {
  auto op = std::make_shared<Op>(OpKey{});
  static_cast<VexoTransformer&>(*op).construct(std::move(iframe), std::move(oframe), std::move(kws));
  return op;
}

// `make` seen through the base, for the catalogue.
template <class Op>
std::shared_ptr<VexoTransformer> make_op(VexoFrame iframe, VexoFrame oframe, ValueMap kws) {
  return make<Op>(std::move(iframe), std::move(oframe), std::move(kws));
}

}  // namespace vennelcore::vexo
