#include "vennelcore/utils/list_utils.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "vennelcore/core/errors.h"

namespace vennelcore::utils {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; a stray byte counts
// as one character so that malformed text still splits without loss.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::vector<core::Value> iterate_value(const core::Value& x) {
  switch (x.kind()) {
    case core::ValueKind::List:
    case core::ValueKind::Tuple:
      return x.as_sequence();
    case core::ValueKind::Dict:
      return x.as_dict().keys();
    case core::ValueKind::String: {
      const std::string& s = x.as_string();
      std::vector<core::Value> out;
      for (std::size_t i = 0; i < s.size();) {
        std::size_t n = std::min(utf8_length(static_cast<unsigned char>(s[i])), s.size() - i);
        out.emplace_back(s.substr(i, n));
        i += n;
      }
      return out;
    }
    case core::ValueKind::Bytes: {
      std::vector<core::Value> out;
      for (unsigned char c : x.as_bytes()) out.emplace_back(static_cast<std::int64_t>(c));
      return out;
    }
    default:
      raise<TypeError>("'{}' object is not iterable", x.type_name());
  }
}

core::Value remove_duplicates(const core::Value& lst) {
  std::unordered_set<core::Value, core::ValueHash, core::ValueKeyEqual> seen;
  core::Value::List out;
  for (const core::Value& item : iterate_value(lst)) {
    if (seen.insert(item).second) out.push_back(item);
  }
  return core::Value::list(std::move(out));
}

core::Value unroll_list(const core::Value& x) {
  core::Value::List out;
  for (const core::Value& element : iterate_value(x)) {
    if (element.is_list()) {
      const auto& inner = element.as_list();
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(element);
    }
  }
  return core::Value::list(std::move(out));
}

core::Value unroll_list_and_deduplicate(const core::Value& inlist) {
  core::Value::List flat;
  for (const core::Value& element : iterate_value(inlist)) {
    auto items = iterate_value(element);
    flat.insert(flat.end(), items.begin(), items.end());
  }
  return remove_duplicates(core::Value::list(std::move(flat)));
}

std::vector<std::string> missing_from(const std::vector<std::string>& want,
                                      const std::vector<std::string>& have) {
  // Mostly both are one list in one order (a frame's columns against the
  // names it was made with): then nothing is missing, and no set is built.
  if (want.size() <= have.size() && std::equal(want.begin(), want.end(), have.begin())) return {};
  const std::unordered_set<std::string_view> present(have.begin(), have.end());
  std::vector<std::string> out;
  for (const std::string& name : want)
    if (!present.contains(name)) out.push_back(name);
  return out;
}

}  // namespace vennelcore::utils
