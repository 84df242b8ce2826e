#pragma once
// The parts of an experiment's training schema ("schema.pickle") that the
// scoring pipeline reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::scoring {

struct SchemaColumn {
  std::string name;      // inside the engine
  std::string raw_name;  // in the data that is scored
  std::string dtype;
  std::optional<std::string> datetime_format;
  std::vector<Value> sample_levels;
  std::int64_t typecode = 0;  // the FieldType number, I8 = 1 ... STRING = 13
  Value min;                  // smallest and largest training value of a numeric column
  Value max;
  bool has_na = false;
};

struct TrainingSchema {
  std::vector<std::string> targets;
  std::vector<SchemaColumn> columns;
  std::vector<std::string> missing_values;
  bool is_classification = false;
  std::vector<Value> labels;

  bool is_target(const std::string& name) const;
};

// OSError naming the path when there is no file.
TrainingSchema read_training_schema(const std::string& path);

}  // namespace vennelcore::scoring
