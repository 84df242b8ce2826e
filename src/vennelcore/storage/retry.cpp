// The retry rules shared by object loads and raw-file reads: a failure that
// passes with time (the file not there yet, or cut short) is retried after a
// fixed pause, unless `hard_asserts` asks for the first failure to be final.
#include <chrono>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::storage::detail {

void require_regular_file(const std::string& name) {
  if (!is_regular_file(name)) throw FileNotFoundError("");
}

void on_retried_failure(std::string_view line_format, int trial, const std::string& name, double seconds) {
  if (config::config().get("hard_asserts").truthy()) throw;
  logging::print_debug(fmt::format(fmt::runtime(line_format), trial, name));
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void raise_load_exhausted(const std::string& name, int ntrials) {
  throw FileNotFoundError(pyformat(storage_messages::kLoadObjExhausted, name, ntrials));
}

std::string handover_file_name(std::string_view suffix) {
  return logging::uuid4_text() + std::string(suffix);
}

}  // namespace vennelcore::storage::detail
