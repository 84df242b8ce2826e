#pragma once
// What the report's sections share: the display name of the transformer
// behind a feature name, the template value of a figure (a path for
// Markdown, an inline picture for DOCX), the rendering of a nested plot
// map, the description texts shipped with the templates, the families'
// display names and the sentence that names them, and the fixed texts on
// cross-validation target encoding.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report {

// "Cross Validation Target Encoding", "Bag of Words", ... by the first code
// the feature name holds, "Transformer Unknown" when it holds none.
std::string transformer_name(std::string_view interaction);

// A picture placed into a DOCX report: the PNG's path and its width. The
// renderer lays it out; the template document it belongs to rides along.
class InlineImage final : public core::ValueObject {
 public:
  InlineImage(Value tpl, std::string image_descriptor, double width_mm)
      : tpl_(std::move(tpl)), image_descriptor_(std::move(image_descriptor)), width_mm_(width_mm) {}
  const Value& tpl() const { return tpl_; }
  const std::string& image_descriptor() const { return image_descriptor_; }
  double width_mm() const { return width_mm_; }
  std::string type_name() const override { return "InlineImage"; }
  std::string repr() const override;

 private:
  Value tpl_;
  std::string image_descriptor_;
  double width_mm_;
};

inline constexpr double kImageWidthMm = 180;

// "md": the tail of `path` from its first "images" (the whole path when it
// holds none); "docx": an InlineImage 180 mm wide bound to `tpl`; any
// other kind: ValueError "template format type not supported".
Value image_path_to_template_var(const std::string& path, const Value& tpl, std::string_view output_type);

// Adds "rendered_image" to every map holding "absolute_path", walking
// nested maps (not lists) in order; a rendered map's other values are not
// walked.
void render_images(Value& plot_dict, const Value& tpl, std::string_view output_type);

// The description file `name` of "vennel_reportgen/descriptions": the copy
// in the "descriptions" folder beside the template folder that
// VENNEL_REPORTGEN_TEMPLATE_DIR names, when there is one (refused, as the
// templates are, when another user owns it or others can write to it),
// else the one built into the engine. The parse error names the file; a
// relative or empty VENNEL_REPORTGEN_TEMPLATE_DIR is a ValueError.
Value read_descriptions(std::string_view name);
inline constexpr std::string_view kTargetMapsFile = "targetmaps.json";
inline constexpr std::string_view kTransformersFile = "transformers.json";

// "gblinear" -> "linear", "gbtree" -> "xgboost", "rulefit" -> "rule fit",
// "lightgbm" -> "light gbm"; other names unchanged.
std::string booster_display_name(const std::string& booster);
// "A, B, C and D models" (" models" for none).
std::string join_models(const std::vector<std::string>& names);

// The fixed texts on cross-validation target encoding; each method sets
// its one field.
struct CVTEDescription {
  explicit CVTEDescription(Value train_sample) : _train_sample(std::move(train_sample)) {}
  void description();
  void reference();
  void example();
  Value _train_sample;
  std::optional<std::string> _description, _reference, _example;
};

}  // namespace vennelcore::report
