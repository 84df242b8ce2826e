// The saved form of a stored importance table: a family that keeps its own
// table (not read back from a booster) saves it with the model. The archives
// come first, before any class is registered with them.
#include "vennelcore/storage/serialization.h"

#include "vennelcore/models/importance/tables.h"
#include "vennelcore/storage/value.h"

VZ_REGISTER_TYPE(vennelcore::models::RawImportanceObject, "RawImportanceObject")
