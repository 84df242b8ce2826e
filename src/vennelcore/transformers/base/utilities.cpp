/*
 * Converts and filters the names, columns and values that transformers pass around; the functions
 * keep no state and return new results, leaving their arguments unchanged.
 */
#include "vennelcore/transformers/base/utilities.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

std::string names_text(const std::vector<std::string>& names) {
  core::Value::List items;
  for (const std::string& n : names) items.emplace_back(n);
  return core::py_repr(core::Value::list(std::move(items)));
}

std::vector<std::string> strip_geneid(const std::vector<std::string>& features) {
  std::vector<std::string> out;
  out.reserve(features.size());
  for (const std::string& f : features) {
    const size_t pos = f.find(utils::gene_id_postfix);
    // Cutting once at the first postfix is enough, as later ones belong to the name: "12_age_band"
    // gives "age_band".
    out.push_back(pos == std::string::npos ? std::string() : f.substr(pos + 1));
  }
  return out;
}

framekit::Frame without_columns(const framekit::Frame& f, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& name : f.names()) {
    // The result follows the frame's column order, whatever the order of `names`.
    if (std::find(names.begin(), names.end(), name) == names.end()) kept.push_back(name);
  }
  return f.select(kept);
}

std::vector<double> left_clip(const std::vector<double>& y, double min_val) {
  std::vector<double> out(y);
  for (double& v : out) {
    // Comparisons with NaN are false, so a NaN `min_val` changes nothing either. With a bound of
    // 0, the elements -2, NaN, 3 become 0, NaN, 3.
    if (!std::isnan(v) && v < min_val) v = min_val;
  }
  return out;
}

core::Value get_tuple(const core::Value& x) {
  if (x.is_tuple()) return x;
  if (x.is_list()) return core::Value::tuple(x.as_list());
  return core::Value::tuple({x});
}

bool iterable_not_string(const core::Value& x) {
  return x.is_sequence() || x.is_dict() || x.is_bytes();
}

std::vector<std::string> list_of_strings(const core::Value& v, std::string_view what) {
  if (!v.is_list()) throw AssertionError(pyformat(kNotListOfStrings, std::string(what), py_repr(v)));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const core::Value& e : v.as_list()) {
    // The error is given the repr of the whole list, not just of the element that failed. An empty
    // list passes and gives no names.
    if (!e.is_string()) throw AssertionError(pyformat(kNotListOfStrings, std::string(what), py_repr(v)));
    out.push_back(e.as_string());
  }
  return out;
}

}  // namespace vennelcore::transformers
