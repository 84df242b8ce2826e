#pragma once
// LUMEX: the library context an interpretable model carries: the connection
// settings handed to the backend and the working directory where explainers
// keep their files by default.
#include <string>

#include "vennelcore/core/value.h"

namespace lumex::core {

struct LUMEX {
  vennelcore::core::Value config = vennelcore::core::Value::dict();
  std::string work_dir = ".";
};

}  // namespace lumex::core
