/*
 * Turns a saved model and its training schema into a pipeline held by a writer. The schema's
 * columns become the input frame, the model's exporter adds its operations to the writer and
 * returns the output frame, and both frames are then given their public names and registered.
 * Renaming comes last because the export works on the engine names.
 */
#include "vennelcore/scoring/generate.h"

#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"

namespace vennelcore::scoring {

using vexo::VexoColumn;
using vexo::VexoFrame;

namespace {

// The lookup's KeyError is translated so that the message names the column as well as its type.
VexoColumn schema_column(const SchemaColumn& c) {
  try {
    return VexoColumn(c.name, vexo::typemap(std::string_view(c.dtype)));
  } catch (const KeyError&) {
    throw ValueError(core::pyformat(kUnknownDtype, {Value(c.name), Value(c.dtype)}));
  }
}

}  // namespace

std::shared_ptr<vexo::VexoWriter> generate_vexo(const std::string& fitted_model_path,
                                                const std::string& schema_path,
                                                std::shared_ptr<system::RundriverRuntimeContext> context) {
  if (!std::filesystem::is_regular_file(fitted_model_path))
    throw OSError(core::pyformat(kNoFittedModel, Value(fitted_model_path)));
  const std::shared_ptr<const experiment::FinalModel> final_model =
      experiment::load_final_model(fitted_model_path, std::move(context));
  const vexo::VexoExporter* model = &final_model->exporter();
  const TrainingSchema schema = read_training_schema(schema_path);

  auto writer = std::make_shared<vexo::VexoWriter>();
  VexoFrame input;
  std::vector<std::string> raw_names;
  for (const auto& c : schema.columns) {
    // Converted before the target test, so a target column of unknown type is refused too.
    VexoColumn col = schema_column(c);
    if (schema.is_target(c.name)) continue;
    input += col;
    raw_names.push_back(c.raw_name);
    if (c.datetime_format) writer->set_datetime_format_str(col, *c.datetime_format);
  }
  writer->set_na_values(schema.missing_values);

  VexoFrame output = model->write_to_vexo(*writer, input);
  if (schema.is_classification) {
    std::vector<std::string> names;
    // Labels form the outer loop: target "y" with labels "a" and "b" gives "y.a", "y.b".
    for (const auto& label : schema.labels)
      for (const auto& t : schema.targets) names.push_back(t + "." + core::py_str(label));
    // Two labels need two outputs, but the model gave one. The constant stands on the left, so the
    // complement is 1 - p: 0.3 gives 0.7. It is bound first and so takes the first label's name,
    // while p takes the second's.
    if (schema.labels.size() == 2 && output.size() == 1) {
      const VexoFrame prob = output;
      VexoFrame complement = prob.duplicate();
      complement.set_names({prob.get_column(0).name() + "_complement"});
      *writer += vexo::make<vexo::VqT_ConstBinaryOp>(
          prob, complement,
          {{"op", Value("subtract")}, {"const", Value(std::int64_t{1})}, {"pos", Value("left")}});
      output = VexoFrame();
      output.cbind(complement);
      output.cbind(prob);
    }
    output.set_names(names);
  } else {
    output.set_names(schema.targets);
  }
  // An input passed through unchanged is not an output of its own.
  std::vector<VexoColumn> kept;
  for (const auto& c : output)
    if (std::find(input.begin(), input.end(), c) == input.end()) kept.push_back(c);
  output = VexoFrame(kept);
  // raw_names was filled in the same loop as the input frame, so both have the same length and
  // order.
  input.set_names(raw_names);
  writer->add_frame(input, "input");
  writer->add_frame(output, "output");
  return writer;
}

}  // namespace vennelcore::scoring
