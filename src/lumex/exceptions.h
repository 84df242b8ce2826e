#pragma once
// The interpretation library's error family. The classes live with the
// engine's error kinds (so that they cross processes like every other kind);
// the library names them here.
#include "vennelcore/core/errors.h"

namespace lumex {

using vennelcore::LumexError;
using vennelcore::LumexJsonDeserializationError;
using vennelcore::LumexJsonSerializationError;
using vennelcore::LumexPredictMethodError;
using vennelcore::LumexTypeError;
using vennelcore::LumexUnsupportedDataFormatError;
using vennelcore::LumexUnsupportedError;
using vennelcore::LumexUnsupportedOperationError;

}  // namespace lumex
