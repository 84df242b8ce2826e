// The scoring-pipeline form of the rare-category replacement: one lookup per
// input column of every value counted in fitting.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/rare_category.h"
#include "vennelcore/transformers/vexo_table.h"
#include "vennelcore/vexo/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame UnfreqCategoryReplaceTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                                const vexo::VexoFrame& iframe) const {
  const std::vector<std::string>& names = *input_feature_names_;
  if (joins_.size() != names.size()) throw KeyError(py_repr(core::Value(names.empty() ? "" : names.front())));
  vexo::VexoFrame res;
  for (const auto& [name, table] : joins_) {
    const vexo::VexoFrame in = iframe.select(name);
    const vexo::VexoColumn out(name, vexo::typemap(table.column(1).stype()));
    vexo += vexo::make<vexo::VqT_Map>(in, vexo::VexoFrame{out},
                                      {{"map", map_pairs(table, in, false)}, {"missing", core::Value::list({core::Value()})}});
    res += out;
  }
  return res;
}

}  // namespace vennelcore::transformers
