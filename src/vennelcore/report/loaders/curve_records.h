#pragma once
// The report's view of the curve records an individual carries: the
// decision matrix of a ROC record and the lists of a gains and lift record.

#include <optional>

#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report {

// None for a null record. Only the areas and the decision matrix are read.
std::optional<metrics::RocData> roc_of(const records::RecordPtr& roc);
std::optional<metrics::GainLiftData> gains_of(const records::RecordPtr& gains);

}  // namespace vennelcore::report
