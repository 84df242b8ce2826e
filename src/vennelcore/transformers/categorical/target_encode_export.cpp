// The scoring-pipeline form of the out-of-fold target encoder.
//
// As in transform, a value the rare-category replacer never saw arrives
// missing and takes the table's row of missing keys, when training had one.
//
// The columns keep the lookup's type (the tables' float64): unlike transform
// they are not cast to the engine width; the models' exports cast their
// inputs to the width they read.
#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame CVTargetEncodeF::write_to_vexo(vexo::VexoWriter& /*vexo*/, const vexo::VexoFrame& /*iframe*/) const {
  throw DeprecationWarning(std::string(kUseEncoderDT));
}

vexo::VexoFrame CVTargetEncodeDT::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  VZ_ASSERT(!results_list_.empty(), std::string(kNotFittedEncoder));
  std::vector<std::string> flat;
  for (const std::string& n : input_feature_names()) {
    if (std::find(flat.begin(), flat.end(), n) == flat.end()) flat.push_back(n);
  }
  vexo::VexoFrame in = iframe.select(flat);
  if (params_.min_rows) {
    VZ_ASSERT(unfreq_replacer_tr_ != nullptr, std::string(kNotFittedEncoder));
    in = unfreq_replacer_tr_->write_to_vexo(vexo, in);
  }

  vexo::VexoFrame looked_up;
  for (const TableMap& map : results_list_) {
    for (const auto& [keys, table] : map) {
      const vexo::VexoFrame key_cols = in.select(keys);
      vexo::VexoColumn value(table.names().back(), vexo::VexoType::FLOAT64);
      vexo += vexo::make<vexo::VqT_Map>(key_cols, vexo::VexoFrame{value},
                                        {{"map", map_pairs(table, key_cols, true)},
                                         {"missing", core::Value::list({core::Value()})}});
      looked_up += value;
    }
  }

  vexo::VexoFrame oframe;
  for (const std::string& name : *output_feature_names_) {
    const vexo::VexoFrame one = looked_up.select(name);
    const auto fill = std::find_if(nan_filler_.begin(), nan_filler_.end(),
                                   [&](const auto& e) { return e.first == name; });
    if (fill == nan_filler_.end()) {
      oframe.cbind(one);
      continue;
    }
    oframe.cbind(NanReplace(framekit::Scalar(fill->second)).write_to_vexo(vexo, one));
  }
  oframe.drop(dropped_names());
  return oframe;
}

}  // namespace vennelcore::transformers
