// The packaged defaults, built into the library from config/config.toml.
#include <cstddef>
#include <string_view>

#include "vennelcore/config/load.h"

namespace vennel_embedded {
extern const unsigned char vennel_config_toml[];
extern const std::size_t vennel_config_toml_size;
}  // namespace vennel_embedded

namespace vennelcore::config {

std::string_view packaged_config_text() {
  return {reinterpret_cast<const char*>(vennel_embedded::vennel_config_toml),
          vennel_embedded::vennel_config_toml_size};
}

}  // namespace vennelcore::config
