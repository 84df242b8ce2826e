// The ensemble's classes, registered for loading under their class names.
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/meta/booster.h"
#include "vennelcore/storage/serialization.h"

VZ_REGISTER_TYPE(vennelcore::ensemble::AverageModel, "AverageModel")
VZ_CLASS_VERSION(vennelcore::ensemble::AverageModel, 1)
VZ_REGISTER_TYPE(vennelcore::ensemble::BoosterMetaModel, "BoosterMetaModel")
VZ_CLASS_VERSION(vennelcore::ensemble::BoosterMetaModel, 1)
