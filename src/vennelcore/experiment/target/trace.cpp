/*
 * Runs a target transformer's fit_transform inside the transformer-tracing layer. The installed
 * function wraps the transformer in a small view with a name and two attributes, hands it to the
 * tracing layer as the sole argument, and returns the array the real call produced.
 */
#include "vennelcore/experiment/target/trace.h"

#include <memory>
#include <optional>

#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/process/trans_trace.h"

namespace vennelcore::experiment {
namespace {

// The transformer as the tracing layer sees it: its class name and its fitted bounds.
class TracedTarget final : public core::ValueObject, public process::TracedAttributes {
 public:
  explicit TracedTarget(const TargetTransformer& t) : t_(t) {}
  std::string type_name() const override { return std::string(t_.name()); }
  std::string repr() const override { return "<" + type_name() + ">"; }
  std::vector<std::pair<std::string, Value>> traced_attributes() const override {
    // A bound not yet fitted is shown as an empty Value.
    auto v = [](const std::optional<double>& d) { return d ? Value(*d) : Value(); };
    return {{"max", v(t_.max)}, {"min", v(t_.min)}};
  }

 private:
  // Not owned: the transformer must outlive this view.
  const TargetTransformer& t_;
};

framekit::NdArray traced_fit_transform(TargetTransformer& t, const std::function<framekit::NdArray()>& call) {
  framekit::NdArray out;
  // The callable has to return a Value, so the array travels out through the captured variable
  // instead.
  const process::TracedCallable fn{.name = "fit_transform", .fn = [&](const Value::List&, ValueMap&) {
                                     out = call();
                                     return Value();
                                   }};
  ValueMap kwargs;
  process::tracedtrans_func(fn, {Value(std::make_shared<TracedTarget>(t))}, kwargs);
  return out;
}

}  // namespace

void install_target_tracer() {
  set_fit_transform_tracer(traced_fit_transform);
}

}  // namespace vennelcore::experiment
