// The scoring-pipeline form of the out-of-fold target encoder.
//
// transform tells three kinds of key apart: a seen combination takes its
// table value, a missing key takes the table's row of missing keys (training
// rows were missing too), and a value the rare-category replacer never saw
// takes the fill value. After the replacer's Maps the last two both arrive
// missing, so the replacer's marker of unseen values (missing exactly on
// those rows, 0 elsewhere) is added to every looked-up column before the
// fill: the unseen rows become missing and take the fill, the rest keep
// their value.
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
#include "vennelcore/vexo/ops/arithmetic_ops.h"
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
  vexo::VexoFrame unseen;
  if (params_.min_rows) {
    VZ_ASSERT(unfreq_replacer_tr_ != nullptr, std::string(kNotFittedEncoder));
    unseen = unfreq_replacer_tr_->write_unseen_to_vexo(vexo, in);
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
      if (!unseen.empty()) {
        const vexo::VexoColumn marked(value.name(), vexo::VexoType::FLOAT64);
        vexo += vexo::make<vexo::VqT_BinaryOp>(vexo::VexoFrame{value, unseen.get_column(0)},
                                               vexo::VexoFrame{marked}, {{"op", "add"}});
        value = marked;
      }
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
