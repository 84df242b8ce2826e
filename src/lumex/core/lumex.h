#pragma once
// LUMEX: the library context an interpretable model carries: the connection
// settings handed to the backend and the working directory where explainers
// keep their files by default. LumexConfig names the settings' keys.
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace lumex::core {

struct LumexConfig {
  static constexpr std::string_view QIRO_URL = "qiro_url";
  static constexpr std::string_view QIRO_PORT = "qiro_port";
  static constexpr std::string_view QIRO_MIN_MEM_SIZE = "qiro_min_mem_size";
  static constexpr std::string_view QIRO_MAX_MEM_SIZE = "qiro_max_mem_size";
};

struct LUMEX {
  // A dict of settings (keys of LumexConfig), or none.
  vennelcore::core::Value config = vennelcore::core::Value::dict();
  std::string work_dir = ".";

  template <class Archive>
  void serialize(Archive& ar) {
    ar(config, work_dir);
  }
};

}  // namespace lumex::core
