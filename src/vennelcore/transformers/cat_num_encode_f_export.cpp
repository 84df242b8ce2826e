// The scoring-pipeline form of the text-keyed numeric-by-category encoder:
// the key columns as text with "___NA___" for missing ones, the rare-category
// replacement when on, one Map of the statistics table, the global value of
// each output where the lookup finds nothing, then the engine's precision.
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/cat_num_encode_f.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/vexo_table.h"
#include "vennelcore/vexo/const_ops.h"
#include "vennelcore/vexo/steps.h"
#include "vennelcore/vexo/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame CVCatNumEncodeF::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumFNotFitted));
  vexo::VexoFrame keys;
  for (const std::string& name : column_names_) {
    const vexo::VexoFrame text = vexo::AsType(vexo::VexoType::STR).write_to_vexo(vexo, iframe.select(name));
    const vexo::VexoFrame dup = text.duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(text, dup, {{"repl", core::Value(std::string(kNaReplacer))}});
    keys.cbind(dup);
  }
  // A category the replacer never saw comes out missing and finds no row.
  if (replacer_) keys = replacer_->write_to_vexo(vexo, keys);
  const std::vector<std::string>& names = *output_feature_names_;
  std::vector<vexo::VexoColumn> looked_up;
  for (const std::string& n : names) looked_up.emplace_back(n, vexo::VexoType::FLOAT64);
  vexo += vexo::make<vexo::VqT_Map>(keys, vexo::VexoFrame(looked_up),
                                    {{"map", map_pairs(table_, keys, false)},
                                     {"missing", core::Value::list(core::Value::List(names.size()))}});
  vexo::VexoFrame oframe;
  for (size_t c = 0; c < names.size(); ++c) {
    // A missing global value leaves the misses missing.
    if (std::isnan(global_mean_[c])) {
      oframe += looked_up[c];
      continue;
    }
    const vexo::VexoColumn out(names[c], vexo::VexoType::FLOAT64);
    vexo += vexo::make<vexo::VqT_FillNa>(vexo::VexoFrame{looked_up[c]}, vexo::VexoFrame{out},
                                         {{"repl", global_mean_[c]}});
    oframe += out;
  }
  oframe.drop(dropped_names());
  return as_precision(vexo, oframe);
}

}  // namespace vennelcore::transformers
