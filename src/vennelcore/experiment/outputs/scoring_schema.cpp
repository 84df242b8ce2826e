/*
 * Collects the input columns a population reads, and builds and saves the training schema record
 * used for scoring. make_scoring_schema keeps the captured column records whose names are among
 * the input features or special columns it is given, and write_scoring_schema turns a finished
 * record into plain maps before saving it. The functions share no state, so what one returns
 * reaches another only through its arguments.
 */
#include "vennelcore/experiment/outputs/scoring_schema.h"

#include <algorithm>
#include <set>

#include "vennelcore/genes/pool.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::experiment {

std::vector<std::string> population_input_features(const evolution::Population& population) {
  // The set drops repeats across genes and individuals and sorts the names, so the result does not
  // depend on the order of the population.
  std::set<std::string> names;
  for (const auto& ind : population) {
    if (!ind) continue;
    for (const auto& [id, gene] : ind->genome)
      if (gene)
        for (auto& n : gene->input_feature_names()) names.insert(std::move(n));
    // A time series' pipeline first turns the time column (and the time
    // groups) into period labels, whatever its genes read: the columns that
    // step reads are inputs too, also when no gene reads them.
    if (ind->library && ind->library->tsgi())
      if (const auto& encoder = ind->library->tsgi()->encoder())
        for (auto& n : encoder->input_feature_names()) names.insert(std::move(n));
  }
  return {names.begin(), names.end()};
}

records::RecordPtr make_scoring_schema(const ScoringSchemaInputs& in) {
  const std::set<std::string> wanted(in.input_features.begin(), in.input_features.end());
  const std::set<std::string> special(in.special_cols.begin(), in.special_cols.end());
  Value::List columns;
  if (in.columns_for_schema)
    for (const auto& rec : *in.columns_for_schema) {
      if (!rec) continue;
      const Value& name = rec->get("name");
      if (!name.is_string()) continue;
      // The captured records drive the loop: a wanted name without a record among them is left out
      // of the schema and raises no error.
      if (wanted.contains(name.as_string()) || special.contains(name.as_string())) columns.emplace_back(rec);
    }
  // Stays null when no labels are given, which keeps that case apart from an empty list of labels.
  Value labels;
  if (in.labels) {
    Value::List l;
    for (const auto& x : *in.labels) l.emplace_back(x);
    labels = Value::list(std::move(l));
  }
  return records::make_training_schema(Value::list(std::move(columns)), in.transformed_features, in.target,
                                       in.classification, std::move(labels), in.missing_values);
}

void write_scoring_schema(const records::Record& schema, const std::string& path) {
  storage::save_obj(records::to_maps(schema.dump()), path);
}

}  // namespace vennelcore::experiment
