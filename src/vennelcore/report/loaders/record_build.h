#pragma once
// Records rebuilt from what an experiment directory keeps: a map may name
// only some fields of its kind; the others are absent. Nested records given
// as maps are rebuilt with their own kind, absent nested records stay
// absent (unlike the records' own `load`, which requires every one).

#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report {

// ValueError naming the kind and the field for a map key the kind lacks.
records::RecordPtr build_record(std::string_view kind, const Value& partial);

}  // namespace vennelcore::report
