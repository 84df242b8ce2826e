// The XGBoost model in the scoring pipeline.
#include <algorithm>
#include <limits>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/xgboost/library_model.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/vexo/ops/clip_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::models {

using vexo::AsType;
using vexo::make;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

// The last step from the booster's margins to the pipeline's output: softmax across one column per
// class, sigmoid of a single column, or no link at all.
enum class Link { softmax, sigmoid, regression };

// A text objective or a callable's name. The engine's regression default
// "reg:squarederror" is the library's name for the former "reg:linear".
Link objective_link(const Value& objective) {
  // Text is matched more strictly than a callable's name: only the exact "multi:softprob" gives
  // softmax, so "multi:softmax" reaches the throw, while "binary:logistic" passes by containing
  // "binary".
  if (objective.is_string()) {
    const std::string& o = objective.as_string();
    if (o == "multi:softprob") return Link::softmax;
    if (o.find("binary") != std::string::npos) return Link::sigmoid;
    if (o.find("linear") != std::string::npos || o == "reg:squarederror") return Link::regression;
    throw AssertionError("");
  }
  // For anything but text the Python text form is searched. The tests run in order, so a name
  // holding both "multi" and "linear" counts as softmax.
  const std::string name = py_str(objective);
  if (name.find("multi") != std::string::npos) return Link::softmax;
  if (name.find("binary") != std::string::npos) return Link::sigmoid;
  if (name.find("linear") != std::string::npos) return Link::regression;
  throw AssertionError("");
}

// The GLM's inputs as prediction scales them: one matrix (float32 when every
// column is float32, else float64), missing values the scaler's fills (0
// for a scaler stored without them) and infinities the largest finite values
// of their signs, then each column standardised by position into a float64
// column of its name.
VexoFrame scaled_inputs(vexo::VexoWriter& vexo, const VexoFrame& frame, const learnkit::StandardScaler& s,
                        const std::vector<double>& fill) {
  // all_of is true for an empty range, so the explicit test sends a frame without columns down the
  // float64 branch.
  const bool f32 = !frame.empty() && std::all_of(frame.begin(), frame.end(), [](const VexoColumn& c) {
    return c.type() == VexoType::FLOAT32;
  });
  const VexoFrame real = f32 ? frame : AsType(VexoType::FLOAT64).write_to_vexo(vexo, frame);
  // The loop below indexes mean, scale and fill by column position, so their lengths must match
  // the frame first. An empty fill is allowed and stands for 0 in every column.
  if (s.mean().size() != real.size() || s.scale().size() != real.size() ||
      (!fill.empty() && fill.size() != real.size()))
    throw ValueError(core::pyformat(xgb_messages::kVexoScalerWidth,
                                    std::vector<Value>{Value(static_cast<std::int64_t>(s.mean().size())),
                                                       Value(static_cast<std::int64_t>(real.size()))}));
  VexoFrame out;
  for (std::size_t j = 0; j < real.size(); ++j) {
    const VexoFrame in{real.get_column(j)};
    const VexoFrame bounded = in.duplicate();
    // The three ops depend on their order: infinities are bounded, then gaps filled, so that
    // scaling sees finite numbers only. With mean 2 and scale 4, an input of 10 ends as (10 - 2) /
    // 4 = 2.
    vexo += make<vexo::VqT_Clip>(in, bounded, {{"min", Value()}, {"max", Value()}});
    const VexoFrame filled = bounded.duplicate();
    vexo += make<vexo::VqT_FillNa>(bounded, filled, {{"repl", Value(fill.empty() ? 0.0 : fill[j])}});
    const VexoFrame scaled{VexoColumn(in.get_column(0).name(), VexoType::FLOAT64)};
    vexo += make<vexo::VqT_Scale>(filled, scaled, {{"mean", Value(s.mean()[j])}, {"scale", Value(s.scale()[j])}});
    out.cbind(scaled);
  }
  return out;
}

}  // namespace

VexoFrame float_range_inputs(vexo::VexoWriter& vexo, const VexoFrame& frame) {
  // The lower bound is the negated maximum, because numeric_limits<float>::min() is the smallest
  // positive normal value. Both bounds convert to double exactly, at about 3.4e38 in size.
  const Value lo(-static_cast<double>(std::numeric_limits<float>::max()));
  const Value hi(static_cast<double>(std::numeric_limits<float>::max()));
  VexoFrame out;
  for (const VexoColumn& c : frame) {
    const VexoColumn bounded = c.duplicate();
    vexo += make<vexo::VqT_Clip>(VexoFrame{c}, VexoFrame{bounded}, {{"min", lo}, {"max", hi}});
    out += bounded;
  }
  return out;
}

// Characters that are not hex digits, such as dashes, are skipped, and upper and lower case read
// alike. Each digit shifts the number by four bits, so "f-F" gives 15 * 16 + 15 = 255. Beyond 32
// digits the leading ones are shifted out.
std::string uuid_decimal(const std::string& uuid) {
  unsigned __int128 v = 0;
  for (char c : uuid) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      continue;
    v = (v << 4) | static_cast<unsigned>(d);
  }
  // The loop below produces no digit for zero, which is also the value of text without any hex
  // digit.
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    // Division yields the lowest digit first, so each one goes to the front: 255 grows as "5",
    // "55", "255".
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

// Appends the model's scoring steps to the writer in the order prediction needs them and returns
// the output columns. The variable frame holds the current columns and is replaced after each
// step, so a step moved elsewhere would work on other inputs. A failed check throws with the ops
// of earlier steps already appended.
VexoFrame XGBoostModel::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  // Needed only to call get_xgb_model through a non-const pointer from this const method.
  auto* self = const_cast<XGBoostModel*>(this);

  // 1. the fitted feature pipeline.
  VexoFrame frame = iframe;
  std::shared_ptr<FeaturePipeline> pipe;
  std::vector<std::string> fitted;
  if (fitted_pipeline_bytes) {
    // A pipeline already in memory is preferred to decoding the stored bytes. It is kept in pipe
    // because the target inverse at the end needs it again.
    pipe = pipeline ? pipeline : load_pipeline(*fitted_pipeline_bytes);
    frame = pipe->write_to_vexo(vexo, frame);
    fitted = pipe->transformed_features();
  } else {
    fitted = feature_names_fit().value_or(std::vector<std::string>{});
  }

  // 2-3. the objective and the fitted features among the frame's columns.
  const Value* objective = params.is_dict() ? params.as_dict().find(Value("objective")) : nullptr;
  if (!objective) throw AssertionError("");
  std::vector<std::string> present;
  {
    // The result follows the order of the fitted features, not of the frame. For fitted a, b, c
    // and a frame with c, a it is a, c, and the count of 2 against 3 fails the check below.
    const auto names = frame.names();
    for (const auto& f : fitted)
      if (std::find(names.begin(), names.end(), f) != names.end()) present.push_back(f);
  }
  if (present.size() != fitted.size())
    throw AssertionError(
        core::pyformat(xgb_messages::kVexoFeatureMismatch,
                       std::vector<Value>{Value(static_cast<std::int64_t>(fitted.size())),
                                          Value(static_cast<std::int64_t>(present.size()))}));
  // Drops columns the fit did not use and puts the rest in fitted order, the order by which the
  // scaler's positions are matched later.
  frame = frame.select(present);

  // 4. declared column types.
  if (dtypes.is_dict()) {
    VexoFrame typed;
    for (const auto& c : frame) {
      const Value* t = dtypes.as_dict().find(Value(c.name()));
      // A column without a declared type, or with one not given as text, passes through
      // unconverted.
      if (t && t->is_string())
        typed.cbind(AsType(t->as_string()).write_to_vexo(vexo, VexoFrame{c}));
      else
        typed += c;
    }
    frame = typed;
  }

  // 5-7. raw outputs.
  const Link link = objective_link(*objective);
  // Sigmoid and regression read a single margin. Softmax needs one per class, so three classes
  // give raw columns xgb.0, xgb.1 and xgb.2.
  std::int64_t outputs = 1;
  if (link == Link::softmax) {
    if (!num_classes.is_number()) throw AssertionError("");
    outputs = num_classes.as_int();
  }
  // Zero is the library's value for no limit. It stays for a linear booster, which has no trees,
  // just as predict_internal_xgboost passes 0 for "gblinear".
  std::int64_t limit = 0;
  if (best_ntree_limit) {
    // The parameters are known to be a dict here, since the objective was found in them.
    const Value booster = params.as_dict().at(Value("booster"));
    if (!(booster.is_string() && booster.as_string() == "gblinear")) limit = *best_ntree_limit;
  }
  VexoFrame raw;
  for (std::int64_t i = 0; i < outputs; ++i) raw += VexoColumn("xgb." + std::to_string(i), VexoType::FLOAT32);

  // 8. the booster, copied so that the pipeline's renaming leaves the model's alone.
  const auto library = self->get_xgb_model();
  const XgbBooster& own = library->xgb_booster();
  XgbBooster copy = own.copy();
  copy.set_feature_names(own.feature_names());
  copy.set_feature_types(own.feature_types());
  // Read before the copy is moved into the booster op below.
  const std::vector<std::string> features = copy.feature_names().value_or(std::vector<std::string>{});

  // 9. a linear booster's input scaler.
  if (!scaler.is_null()) frame = scaled_inputs(vexo, frame, *scaler_of(scaler), scaler_fill(scaler));

  // 10-11. features as float32, the missing ones 0.
  frame = float_range_inputs(vexo, AsType(VexoType::FLOAT32).write_to_vexo(vexo, frame));
  const auto have = frame.names();
  // Columns the booster knows but the frame lacks are added as constant 0, so the select for the
  // booster op can find each feature and put them in the booster's order.
  for (const auto& f : features) {
    if (std::find(have.begin(), have.end(), f) != have.end()) continue;
    VexoColumn zero(f, VexoType::FLOAT32);
    vexo += make<vexo::VqT_NewColumn>(VexoFrame{}, VexoFrame{zero}, {{"fill_value", Value(std::int64_t{0})}});
    frame += zero;
  }

  // 12-13. the booster op and its margins as float64.
  vexo += make<vexo::VqT_XGBoost>(frame.select(features), raw,
                                  {{"booster", vexo_booster_value(std::move(copy))},
                                   {"num_tree_limit", Value(limit)},
                                   {"filename", Value("xgb_" + uuid_decimal(uuid) + ".model")}});
  // Widened before the link, so that softmax and sigmoid are computed on float64 margins.
  const VexoFrame margins = AsType(VexoType::FLOAT64).write_to_vexo(vexo, raw);

  // 14. the link.
  switch (link) {
    case Link::softmax: {
      VexoFrame probs;
      for (const auto& c : margins) probs += VexoColumn("Softmax_" + c.name(), VexoType::FLOAT64);
      vexo += make<vexo::VqT_Softmax>(margins, probs);
      return probs;
    }
    case Link::sigmoid: {
      // Only the one probability is written; no column for its complement is added.
      VexoFrame prob{VexoColumn("Sigmoid_" + margins.get_column(0).name(), VexoType::FLOAT64)};
      vexo += make<vexo::VqT_Sigmoid>(margins, prob);
      return prob;
    }
    case Link::regression:
      break;
  }
  // Reached by regression alone, as both classification links have returned. Without fitted
  // pipeline bytes pipe is null and the margins are the result.
  if (pipe && pipe->has_target_transform()) return pipe->write_target_inverse_to_vexo(vexo, margins);
  return margins;
}

}  // namespace vennelcore::models
