// The scoring-pipeline form of the text linear-model transformer: the text
// column cast to text in the calling pipeline, then one VqT_ExecPipe running
// a nested pipeline ("text_lin_model_transformer_<uuid>") that fills missing
// texts with the transformer's token and holds the vectoriser's and the
// model's ops. Two classes keep the probability of the larger label.
#include <regex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/estimator_exports.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_lin_model.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using vexo::VexoFrame;

bool is_canonical_uuid(const std::string& text) {
  static const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return std::regex_match(text, kUuid);
}

vexo::VexoFrame TextLinModelTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  // The folder name joins the archive's base: only the canonical form of a
  // UUID may reach it, whatever a stored object holds.
  if (!is_canonical_uuid(uuid_)) throw ValueError(pyformat(kTextLinBadUuid, uuid_));
  const VexoFrame text = vexo_cast(vexo, iframe.select(text_column()), vexo::VexoType::STR);
  // An unfitted pipeline is found after the cast, as its own export would.
  if (!model_->fitted()) throw ValueError(pyformat(kTextLinNotFitted, std::string(kClassName)));
  auto sub = std::make_shared<vexo::VexoWriter>(vexo.weak_from_this().lock());
  const VexoFrame filled = text.duplicate();
  *sub += vexo::make<vexo::VqT_FillNa>(text, filled, {{core::Value("repl"), core::Value(std::string(kNan))}});
  VexoFrame probs = export_pipeline(*pipe_, *sub, filled);
  const bool two = probs.size() == 2;
  if (!two) {
    // The result is the nested pipeline's output itself: named as transform
    // names its columns, the pruned ones left out of what the nested
    // pipeline gives back.
    probs.set_names(get_names(text_column(), probs.size()));
    probs.drop(dropped_names());
  }
  vexo += vexo::make<vexo::VqT_ExecPipe>(
      text, probs,
      {{core::Value("filename"), core::Value(std::string(vexo::VexoWriter::PIPE_FILENAME))},
       {core::Value("pwd"), core::Value(pyformat(kTextLinSubPipeDir, uuid_))},
       {core::Value("writer"), core::Value(sub)}});
  if (!two) return probs;
  // Two classes: the nested pipeline gives 1 - p and p; the result is p.
  VexoFrame out{probs.get_column(1)};
  out.set_names(get_names(text_column(), 1));
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
