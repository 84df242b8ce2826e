#pragma once
// The scoring schema "schema.pickle" of an experiment: the training columns
// the final pipeline reads (those any gene of the last population takes, and
// the weight and fold columns), the best individual's output features, the
// target, the problem kind, the labels and the missing-value texts.

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

// The data columns any gene of `population` takes, without repeats, sorted.
std::vector<std::string> population_input_features(const evolution::Population& population);

struct ScoringSchemaInputs {
  // The captured schema of the training data: one record per column.
  const std::vector<records::RecordPtr>* columns_for_schema = nullptr;
  std::vector<std::string> input_features;
  // The target and the weight and fold columns that are set.
  std::vector<std::string> special_cols;
  // The names of the best individual's outputs, a plain list.
  Value transformed_features = Value::list(Value::List{});
  std::string target;
  bool classification = false;
  std::optional<std::vector<std::string>> labels;
  Value missing_values;
};

// The ModelTrainingSchema record; the column records keep their order.
records::RecordPtr make_scoring_schema(const ScoringSchemaInputs& in);

// Writes the record's map to `path` as an object file (through a temporary name).
void write_scoring_schema(const records::Record& schema, const std::string& path);

}  // namespace vennelcore::experiment
