/*
 * Builds working column names around an identifier that is looked up again at each call.
 */
#include "vennelcore/utils/tname.h"

#include "vennelcore/config/load_time.h"
#include "vennelcore/logging/funnels.h"

namespace vennelcore::utils {

namespace {

const std::string& run_identifier() {
  if (config::initialized() && !config::load_time().secret_uuid.empty()) return config::load_time().secret_uuid;
  // A function-local static is drawn once, even with several threads, so later fallback calls
  // repeat it.
  static const std::string drawn = logging::uuid4_text();
  return drawn;
}

}  // namespace

std::string tname(std::string_view base) {
  std::string out = "_dummy_";
  out += run_identifier();
  out += '_';
  out += base;
  out += '_';
  return out;
}

}  // namespace vennelcore::utils
