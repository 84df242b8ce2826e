#pragma once
// The catalogue of scoring-pipeline op classes: one ordered table, in the
// order the classes are declared, walked by the contract test and by whoever
// needs an op class by name.
#include <memory>
#include <span>
#include <string_view>

#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

enum class OpKind {
  Inline,  // every parameter travels in the op's record
  Table,   // carries tables (or a vocabulary) as archive entries
  Model,   // carries a model or a nested pipeline
};

using OpFactory = std::shared_ptr<VexoTransformer> (*)(VexoFrame, VexoFrame, ValueMap);

struct OpClass {
  std::string_view class_name;  // "VqT_Clip"
  std::string_view name;        // NAME, the class name without "VqT_"
  OpKind kind;
  // The field number of the op's case in the record's `op` oneof; 0 for an
  // op without a record (DatePolar is written in the text form only).
  int record_field;
  OpFactory make;  // nullptr while a class is not built
};

// The 31 classes, in declaration order.
std::span<const OpClass> op_classes();

// nullptr when no class has that NAME.
const OpClass* find_op_class(std::string_view name);

}  // namespace vennelcore::vexo
