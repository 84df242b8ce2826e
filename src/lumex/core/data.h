#pragma once
// The forms data take in the library. PersistedData is data given by
// location: the path of a data file as the backend sees it and the options
// its import takes; `upload_config` is a dict shared by copies, so an option
// the bridge adds stays in the caller's record.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "lumex/utils/qiro.h"
#include "vennelcore/core/value.h"

namespace lumex::core {

struct PersistedData {
  std::string data_location;
  vennelcore::core::Value upload_config = vennelcore::core::Value::dict();
};

// What data and predictions may be given as: nothing, a file path, data by
// location, a table in memory, headerless values (no column names), or a
// backend frame.
using Data = std::variant<std::monostate, std::string, PersistedData, framekit::Frame, framekit::NdArray,
                          qiro::QiroFrame>;

// A backend frame (or none) and whether the call that made it must remove it.
using QiroFramePair = std::pair<std::optional<qiro::QiroFrame>, bool>;

// Data held: not none.
inline bool has_data(const Data& d) {
  return !std::holds_alternative<std::monostate>(d);
}

}  // namespace lumex::core
