/*
 * Keeps a process-wide, two-way table between C++ types and the names their objects are stored
 * under. The registrars that VZ_REGISTER_TYPE defines at namespace scope fill both maps, and the
 * lookup functions read them. One mutex covers the pair, so no lookup sees a registration half
 * done.
 */
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>

#include "vennelcore/storage/serialization.h"

namespace vennelcore::storage {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::type_index, std::string> by_type;
  // The transparent std::less<> lets a string_view be looked up without building a string.
  std::map<std::string, std::type_index, std::less<>> by_name;
};

// Function-local so that registrars of any translation unit may run first.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

namespace detail {

TypeNameRegistrar::TypeNameRegistrar(const std::type_info& type, const char* name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const std::type_index key(type);
  // Both conflicts are checked before either map changes, so a throw leaves the maps in step.
  // Registering the same pair again passes both checks and changes nothing.
  if (auto it = r.by_name.find(name); it != r.by_name.end() && it->second != key) {
    throw std::logic_error(std::string("two types registered for loading under the name ") + name);
  }
  if (auto it = r.by_type.find(key); it != r.by_type.end() && it->second != name) {
    throw std::logic_error("type registered for loading under two names: " + it->second + " and " + name);
  }
  r.by_type.emplace(key, name);
  r.by_name.emplace(name, key);
}

}  // namespace detail

std::optional<std::string> registered_type_name(const std::type_info& type) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_type.find(std::type_index(type));
  if (it == r.by_type.end()) return std::nullopt;
  return it->second;
}

bool is_registered_type(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.by_name.find(name) != r.by_name.end();
}

std::vector<std::string> registered_type_names() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  names.reserve(r.by_name.size());
  for (const auto& [name, type] : r.by_name) names.push_back(name);
  return names;
}

}  // namespace vennelcore::storage
