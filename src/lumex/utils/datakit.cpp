#include "lumex/utils/datakit.h"

namespace lumex::utils {

bool is_categorical(const framekit::Column& column) {
  const auto lt = column.ltype();
  return !(lt == framekit::LType::int_ || lt == framekit::LType::real);
}

}  // namespace lumex::utils
