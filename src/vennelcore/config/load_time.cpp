#include "vennelcore/config/load_time.h"

#include <memory>
#include <utility>

#include "vennelcore/core/errors.h"

namespace vennelcore::config {

namespace {

std::unique_ptr<LoadTimeSnapshot>& snapshot_slot() {
  static std::unique_ptr<LoadTimeSnapshot> s;
  return s;
}

}  // namespace

const LoadTimeSnapshot& load_time() {
  if (!snapshot_slot()) throw RuntimeError("vennelcore::init has not run");
  return *snapshot_slot();
}

bool initialized() {
  return snapshot_slot() != nullptr;
}

void set_load_time(LoadTimeSnapshot snapshot) {
  snapshot_slot() = std::make_unique<LoadTimeSnapshot>(std::move(snapshot));
}

std::string join_data_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace vennelcore::config
