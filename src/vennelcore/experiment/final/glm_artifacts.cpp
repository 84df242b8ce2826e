/*
 * Collects a fitted GLM's feature names, coefficients and scaler statistics into one ordered
 * record and writes it in two forms. `glm_artifact_record` checks the model and builds the record;
 * `write_glm_artifacts` turns that record into a text table and then into JSON, so both files show
 * the same rows.
 */
#include "vennelcore/experiment/final/glm_artifacts.h"

#include <algorithm>
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {

namespace {

// Takes the half-open range from `from` up to but not including `to`; `to` must not exceed the
// vector's size, as nothing here checks it.
Value numbers(const std::vector<double>& v, std::size_t from, std::size_t to) {
  Value::List out;
  for (std::size_t i = from; i < to; ++i) out.emplace_back(v[i]);
  return Value::list(std::move(out));
}

Value numbers(const std::vector<double>& v) {
  return numbers(v, 0, v.size());
}

}  // namespace

Value glm_artifact_record(models::GLMModel& model) {
  const std::vector<double> coefs = model.coef_();
  // Refusing an empty name list also keeps `n` above zero for the remainder and the division
  // below.
  if (!model.feature_names_fitted || model.feature_names_fitted->empty())
    throw ValueError(std::string(final_msg::kGlmNoFeatures));
  const std::vector<std::string>& names = *model.feature_names_fitted;
  const std::size_t n = names.size();
  // The coefficients are one flat vector, class after class, each block in feature order. With 3
  // features, 6 coefficients make two classes, while 7 are refused.
  if (coefs.size() % n != 0)
    throw ValueError(pyformat(final_msg::kGlmCoefCount, Value(static_cast<std::int64_t>(coefs.size())),
                              Value(static_cast<std::int64_t>(n))));
  const auto scaler = models::scaler_of(model.scaler);
  if (!scaler) throw ValueError(std::string(final_msg::kGlmNoScaler));
  Value glm = Value::dict();
  Value::List features;
  for (const std::string& f : names) features.emplace_back(f);
  glm.set("Features", Value::list(std::move(features)));
  const std::size_t classes = coefs.size() / n;
  if (classes > 1) {
    // For 3 features, class 1 takes the positions 3 to 5.
    for (std::size_t k = 0; k < classes; ++k)
      glm.set("Coefficients_Class_" + std::to_string(k), numbers(coefs, k * n, (k + 1) * n));
  } else {
    glm.set("Coefficients", numbers(coefs));
  }
  glm.set("Means", numbers(scaler->mean()));
  glm.set("Scales", numbers(scaler->scale()));
  glm.set("Variances", numbers(scaler->var()));
  return glm;
}

void write_glm_artifacts(models::GLMModel& model, const std::string& tmp_dir,
                         const logging::LoggerArg& logger) {
  // The record is built before anything is logged or written, so a model that fails its checks
  // leaves no file behind.
  const Value glm = glm_artifact_record(model);
  logging::loggerinfo(logger, std::string(final_msg::kWritingGlmArtifacts));
  // One text column per position; every cell is text (numbers in their
  // shortest form), a shorter row's missing cells empty.
  std::size_t width = 0;
  // The longest row sets the number of columns; all later rows are padded to it.
  for (const auto& [k, v] : glm.as_dict()) width = std::max(width, v.size());
  models::DumpTable table;
  for (const auto& [k, v] : glm.as_dict()) table.row_labels.emplace_back(k.as_string());
  // The table stores its cells by column, so the record's rows are transposed here. Column 0 holds
  // the first feature's name, followed downwards by its coefficient or coefficients, mean, scale
  // and variance.
  for (std::size_t j = 0; j < width; ++j) {
    table.columns.push_back(std::to_string(j));
    std::vector<Value> cells;
    for (const auto& [k, v] : glm.as_dict())
      cells.emplace_back(j < v.size() ? Value(core::py_str(v.as_sequence()[j])) : Value(""));
    table.cells.push_back(std::move(cells));
  }
  const std::string text = std::string(final_msg::kGlmTableHeading) + "\n" + models::psql_text(table);
  // The text file is written first; if that throws, the JSON file is not touched.
  storage::write_file_replace(files::in_dir(tmp_dir, files::kGlmCoefsScalersTxt), text);
  core::JsonDumpOptions json;
  json.indent = 4;
  storage::write_file_replace(files::in_dir(tmp_dir, files::kGlmCoefsScalersJson),
                              core::py_json_dumps(glm, json));
}

}  // namespace vennelcore::experiment
