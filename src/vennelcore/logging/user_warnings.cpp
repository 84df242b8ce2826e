#include "vennelcore/logging/user_warnings.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "vennelcore/system/console.h"

namespace vennelcore::logging {
namespace {

// One lock guards the shown texts, the collector stack and every
// collector's list, so a collector never sees half an append.
struct Channel {
  std::mutex mu;
  std::unordered_set<std::string> shown;
  std::vector<UserWarningCollector*> collectors;
};

Channel& channel() {
  static Channel c;
  return c;
}

}  // namespace

void user_warning(const std::string& text) {
  Channel& c = channel();
  {
    std::lock_guard lock(c.mu);
    if (!c.collectors.empty()) {
      c.collectors.back()->add(text);
      return;
    }
    if (!c.shown.insert(text).second) return;
  }
  system::printflush(system::make_items(text), "WARNING", 2);
}

UserWarningCollector::UserWarningCollector() {
  Channel& c = channel();
  std::lock_guard lock(c.mu);
  c.collectors.push_back(this);
}

UserWarningCollector::~UserWarningCollector() {
  Channel& c = channel();
  std::lock_guard lock(c.mu);
  auto it = std::find(c.collectors.begin(), c.collectors.end(), this);
  if (it != c.collectors.end()) c.collectors.erase(it);
}

void UserWarningCollector::add(const std::string& text) { texts_.push_back(text); }

std::vector<std::string> UserWarningCollector::texts() const {
  std::lock_guard lock(channel().mu);
  return texts_;
}

bool UserWarningCollector::contains(const std::string& text) const {
  std::lock_guard lock(channel().mu);
  return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

void UserWarningCollector::clear() {
  std::lock_guard lock(channel().mu);
  texts_.clear();
}

}  // namespace vennelcore::logging
