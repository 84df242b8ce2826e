// The fitted base models in the scoring pipeline: every fold model as a
// nested pipeline of its own (one ExecPipe op each, fold by fold, model by
// model), then per base model and output the mean over the folds,
// "StackedBaseModel_<model>_<output>_mean", ordered by model, then output:
// the layout of the meta learner's input.
#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/base/vexo_mean.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::ensemble {

using vexo::VexoFrame;

VexoFrame StackedBaseModels::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  const std::size_t groups = num_classes.value_or(1) <= 2 ? 1 : static_cast<std::size_t>(*num_classes);
  const std::size_t n_models = model_names.size();
  // by_model[m][g]: output g of base model m in every fold, in fold order.
  std::vector<std::vector<VexoFrame>> by_model(n_models, std::vector<VexoFrame>(groups));
  const std::int64_t folds = num_folds.value_or(0);
  for (std::int64_t f = 0; f < folds; ++f) {
    for (std::size_t m = 0; m < n_models; ++m) {
      logging::print_debug(fmt::format("vexo base_model model {}", m));
      auto sub = std::make_shared<vexo::VexoWriter>(vexo.shared_from_this());
      sub->set_na_values(vexo.na_values());
      const auto model = fold_model(key(f, static_cast<std::int64_t>(m)), context);
      VexoFrame preds = model->write_to_vexo(*sub, iframe);
      // The meta learner reads its inputs by position, `groups` per base
      // model: a fold model with more outputs would shift every later
      // block, one with fewer leaves a block short.
      if (preds.size() != groups)
        raise<ValueError>(msg::kVexoFoldOutputs, f, m, model_names[m], preds.size(), groups);
      // An op never writes a column it reads: an input passed through is left out.
      std::vector<vexo::VexoColumn> produced;
      for (const auto& c : preds)
        if (std::find(iframe.begin(), iframe.end(), c) == iframe.end()) produced.push_back(c);
      vexo += vexo::make<vexo::VqT_ExecPipe>(
          iframe, VexoFrame(produced),
          {{"writer", Value(std::static_pointer_cast<core::ValueObject>(sub))},
           {"filename", Value(std::string(vexo::VexoWriter::PIPE_FILENAME))},
           {"pwd", Value(fmt::format("predict_{}/{}_{}_{}", id, m, model_names[m], f))}});
      std::vector<std::string> renamed;
      for (const auto& name : preds.names()) renamed.push_back(fmt::format("{}_{}", f, name));
      preds.set_names(renamed);
      for (std::size_t g = 0; g < groups; ++g) by_model[m][g] += preds.get_column(g);
    }
  }
  VexoFrame out;
  for (std::size_t m = 0; m < n_models; ++m)
    for (std::size_t g = 0; g < groups; ++g) {
      logging::print_debug(fmt::format("vexo base_model {} frame {}", m, g));
      out.cbind(append_row_mean(vexo, by_model[m][g], fmt::format("StackedBaseModel_{}_{}_sum", m, g),
                                fmt::format("StackedBaseModel_{}_{}_mean", m, g)));
    }
  return out;
}

}  // namespace vennelcore::ensemble
