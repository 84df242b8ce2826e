/*
 * Passes a fixed list of numeric columns through, less the pruned ones, both for frames in memory
 * and for the exported pipeline. The constructor sets the names and fit learns nothing from the
 * data. transform and write_to_vexo make the same selection followed by the same drop, so their
 * columns agree; only transform goes on to adjust the precision.
 */
#include "vennelcore/transformers/numeric/filter.h"

#include <utility>

#include "vennelcore/config/config.h"
#include "vennelcore/storage/precision.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

FilterTransformer::FilterTransformer(std::vector<std::string> num_cols,
                                     std::vector<std::string> output_features_to_drop) {
  // Both name lists are copies, since the loop below still reads num_cols to build the
  // descriptions.
  input_feature_names_ = num_cols;
  output_feature_names_ = num_cols;
  output_features_to_drop_ = std::move(output_features_to_drop);
  std::vector<std::string> desc;
  desc.reserve(num_cols.size());
  for (const std::string& c : num_cols) desc.push_back(c + std::string(kOriginalSuffix));
  f_desc_ = std::move(desc);
}

std::shared_ptr<Transformer> FilterTransformer::make(const core::ValueMap& bound) {
  return std::make_shared<FilterTransformer>(
      list_of_strings(bound.at(core::Value("num_cols")), "num_cols"),
      list_of_strings(bound.at(core::Value("output_features_to_drop")), "output_features_to_drop"));
}

const TransformerClassInfo& FilterTransformer::class_info() const {
  return transformer_class(kClassName);
}

FilterTransformer& FilterTransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  return *this;
}

framekit::Frame FilterTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                             const FitParams& /*fit_params*/) {
  framekit::Frame out = X.select(*input_feature_names_);
  // The names go back to the full input list and only the frame is pruned here, so
  // output_feature_names_ still lists dropped columns.
  output_feature_names_ = input_feature_names_;
  out.delete_columns_if_present(dropped_names());
  // The setting as it stands now; a value other than the two widths means
  // the width fixed at start-up.
  return storage::update_precision(out, {}, config::config().get_string("transformer_precision"));
}

vexo::VexoFrame FilterTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/, const vexo::VexoFrame& iframe) const {
  // value() throws std::bad_optional_access when no input names have been set.
  vexo::VexoFrame out = iframe.select(input_feature_names_.value());
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
