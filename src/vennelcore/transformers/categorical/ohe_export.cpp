// The scoring-pipeline form of the one-hot encoder of binned categories: the
// input columns as text with missing values filled as fitting fills them,
// one lookup from the category key to its bin (out_of_range_value for a key
// fitting never saw), the inner encoder's own export, then the output names,
// the pruned outputs left out and the engine's precision.
#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/estimator_exports.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/ohe.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;

vexo::VexoFrame OHETransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  // No checks of their own: a step that lacks what it reads fails where it
  // reads it, and the operations of the steps before it stay appended.
  const vexo::VexoFrame texts = vexo_cast(vexo, iframe.select(*input_feature_names_), vexo::VexoType::STR);
  const vexo::VexoFrame keys = NanReplace(framekit::Scalar(std::string(kVazNaN))).write_to_vexo(vexo, texts);
  if (!fitted_)
    throw AttributeError(fmt::format(fmt::runtime(kNoAttribute), std::string(kClassName), "mapping"));
  core::Value::List table;
  for (const auto& [key_texts, bin] : mapping_) {
    core::Value::List key;
    for (const std::string& t : key_texts) key.emplace_back(t);
    table.push_back(Value::list({Value::list(std::move(key)), Value::list({Value(bin)})}));
  }
  const vexo::VexoFrame bins{vexo::VexoColumn(std::string(kCombinedColumn), vexo::typemap("int"))};
  vexo += vexo::make<vexo::VqT_Map>(keys, bins,
                                    {{Value("map"), Value::list(std::move(table))},
                                     {Value("missing"), Value::list({Value(out_of_range_value_)})}});
  vexo::VexoFrame onehot = export_one_hot(ohe_, vexo, bins);
  if (!output_feature_names_)
    throw AttributeError(
        fmt::format(fmt::runtime(kNoAttribute), std::string(kClassName), "_output_feature_names"));
  onehot.set_names(*output_feature_names_);
  onehot.drop(dropped_names());
  return as_precision(vexo, onehot);
}

}  // namespace vennelcore::transformers
