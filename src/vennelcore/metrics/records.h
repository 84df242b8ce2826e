#pragma once
// The curve structs as the value records that travel to the server
// (ConfusionMatrix, ROC, GainLift, ActVsPred). Whole counts travel as
// integers, everything else as floats; the orientation of each confusion
// matrix is that of its struct (see confusion.h).
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/records/record.h"

namespace vennelcore::metrics {

records::RecordPtr to_record(const ConfusionMatrixData& cm);
// An absent `argmax_cm` becomes the empty ConfusionMatrix: the record must
// stay dumpable, and curve records never hold null.
records::RecordPtr to_record(const RocData& roc);
records::RecordPtr to_record(const GainLiftData& gl);
records::RecordPtr to_record(const ActVsPredData& avp);

}  // namespace vennelcore::metrics
