#include "vennelcore/report/dependence/figure_names.h"

#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include "vennelcore/report/sections/helpers.h"

namespace vennelcore::report {

namespace {

// Room for the patterns' prefixes, a row number and the extension within
// the 255 bytes a file name may have.
constexpr std::size_t kMaxPart = 180;
constexpr std::string_view kInfoPrefixes[] = {"oor_", "residual_"};

std::string plain_part(const std::string& name) {
  std::string s = custom_strip(name);
  if (s.size() > kMaxPart) s.resize(kMaxPart);
  return s;
}

}  // namespace

std::string short_hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

FigureNames::FigureNames(const std::vector<std::string>& names) {
  std::unordered_map<std::string, int> uses;
  for (const std::string& n : names) ++uses[plain_part(n)];
  // Plain parts as the patterns put them after a figure kind's prefix.
  std::unordered_set<std::string> prefixed;
  for (const auto& [part, count] : uses)
    for (std::string_view p : kInfoPrefixes) prefixed.insert(std::string(p) + part);
  for (const std::string& n : names) {
    const std::string part = plain_part(n);
    const bool changed = part != n;
    const bool hashed = part.empty() || (changed && uses[part] > 1) || prefixed.count(part) > 0 ||
                        custom_strip(n).size() > kMaxPart;
    parts_[n] = hashed ? part + "_" + short_hash(n) : part;
  }
}

std::string FigureNames::operator()(const std::string& name) const {
  if (const auto it = parts_.find(name); it != parts_.end()) return it->second;
  const std::string part = plain_part(name);
  return part.empty() || custom_strip(name).size() > kMaxPart ? part + "_" + short_hash(name) : part;
}

}  // namespace vennelcore::report
