#pragma once
// Pairwise arithmetic interactions of numeric columns: for every unordered
// pair of the sorted input columns (first, second) and every chosen
// operation, one column "Interaction<Add|Div|Sub|Mul>:<first>:<second>"
// computed as a column expression over the whole frame. Division is always
// guarded: first / (second + 1e-15), with no test of the divisor's sign.
// Fitting reads no data; it only plans the output columns.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/ops/expr.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// The four allowed operations, in their default order.
enum class InteractionOp : std::uint8_t { add, safe_divide, subtract, multiply };

struct InteractionOpInfo {
  InteractionOp op;
  std::string_view name;       // the operation's name, as genes hold it
  std::string_view short_name;  // the part of the output name
  std::string_view desc_format;
};

inline constexpr std::array<InteractionOpInfo, 4> kInteractionOps = {{
    {.op = InteractionOp::add, .name = "add", .short_name = "Add", .desc_format = "[%s] + [%s]"},
    {.op = InteractionOp::safe_divide, .name = "safe_divide", .short_name = "Div", .desc_format = "[%s] / [%s]"},
    {.op = InteractionOp::subtract, .name = "subtract", .short_name = "Sub", .desc_format = "[%s] - [%s]"},
    {.op = InteractionOp::multiply, .name = "multiply", .short_name = "Mul", .desc_format = "[%s] * [%s]"},
}};

// The guard added to every divisor.
inline constexpr double kSafeDivideEps = 1e-15;

// x / (y + 1e-15).
framekit::Expr safe_divide(const framekit::Expr& x, const framekit::Expr& y);
// The expression of one operation.
framekit::Expr apply_interaction(InteractionOp op, const framekit::Expr& x, const framekit::Expr& y);

class BulkInteractionsTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "BulkInteractionsTransformer";

  BulkInteractionsTransformer() = default;
  // `funcs` in the given order, repeats kept; all four when none.
  BulkInteractionsTransformer(std::vector<std::string> num_cols, std::optional<std::vector<InteractionOp>> funcs,
                              std::vector<std::string> output_features_to_drop = {}, bool copy = false);
  // `interactions_funcs`: None, one operation or a list of operations, each a
  // callable (or its name) among add, safe_divide, subtract, multiply;
  // KeyError naming anything else.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Plans the outputs; reads nothing of X.
  BulkInteractionsTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                   const FitParams& fit_params = {}) override;
  // The planned columns less the dropped ones, in the engine's precision.
  // AssertionError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The planned columns as float64 pipeline columns, in fitting order, less
  // the dropped ones; nothing before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  struct Planned {
    std::string name;
    InteractionOp op = InteractionOp::add;
    std::string first, second;
    template <class A>
    void serialize(A& ar) {
      ar(name, op, first, second);
    }
  };
  const std::vector<Planned>& plan() const { return plan_; }
  const std::vector<InteractionOp>& funcs() const { return funcs_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, funcs_, plan_);
  }

 private:
  bool copy_ = false;
  std::vector<InteractionOp> funcs_;
  std::vector<Planned> plan_;
};

}  // namespace vennelcore::transformers
