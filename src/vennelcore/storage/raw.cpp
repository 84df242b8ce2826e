/*
 * Reads or replaces a whole file, handing each FileNotFoundError to on_retried_failure, which logs
 * and sleeps before the next trial, or rethrows under hard_asserts.
 */
#include "vennelcore/storage/raw.h"

#include "vennelcore/core/pyformat.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::storage {

namespace {
constexpr int kRawTrials = 10;
}

std::string read_binary_safe(const std::string& name) {
  for (int trial = 0; trial < kRawTrials; ++trial) {
    try {
      return read_file_bytes(name);
    } catch (const FileNotFoundError&) {
      // Must be called inside the handler, since its bare throw needs a current exception. The
      // pause also follows the last trial, before the final error.
      detail::on_retried_failure(storage_messages::kReadSafeTrial, trial, name, 0.2);
    }
  }
  throw FileNotFoundError(pyformat(storage_messages::kReadSafeExhausted, name, kRawTrials));
}

std::size_t save_binary_safe(const std::string& name, std::string_view obj) {
  for (int trial = 0; trial < kRawTrials; ++trial) {
    try {
      write_file_replace(name, obj);
      return obj.size();
    } catch (const FileNotFoundError&) {
      detail::on_retried_failure(storage_messages::kSaveSafeTrial, trial, name, 0.2);
    }
  }
  throw FileNotFoundError(pyformat(storage_messages::kSaveSafeExhausted, name, kRawTrials));
}

}  // namespace vennelcore::storage
