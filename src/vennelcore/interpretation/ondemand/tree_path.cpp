#include "vennelcore/interpretation/ondemand/tree_path.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::interpretation {

namespace {

bool missing(const Value& v) {
  if (v.is_null()) return true;
  if (v.is_double()) return std::isnan(v.as_double());
  if (!v.is_string()) return false;
  const std::string& s = v.as_string();
  return s.empty() || s == "nan" || s == "NaN" || s == "None";
}

double number_of(const Value& v, const std::string& feature) {
  if (v.is_number()) return v.as_double();
  if (v.is_string()) {
    try {
      std::size_t used = 0;
      const double d = std::stod(v.as_string(), &used);
      if (used == v.as_string().size()) return d;
    } catch (const std::exception&) {
    }
  }
  throw ValueError("the surrogate tree splits on '" + feature + "', whose value " + core::py_repr(v) +
                   " is not a number");
}

// "< 0.5" / ">= 0.5 or NA" → the cut text.
std::string cut_of(const std::string& edge) {
  std::string s = edge.substr(edge.find(' ') + 1);
  const auto na = s.find(" or NA");
  return na == std::string::npos ? s : s.substr(0, na);
}

}  // namespace

std::string dtsurrogate_path(const Value& tree, const Value& row) {
  const Value* node = &tree;
  std::string path;
  for (int depth = 0; depth < 1000; ++depth) {
    const Value* name = node->find(Value("name"));
    if (!name) return path;
    const Value* kids = node->find(Value("children"));
    if (!kids || !kids->is_sequence() || kids->as_sequence().size() != 2)
      throw ValueError("a node of the surrogate tree without its two children");
    const Value& left = kids->as_sequence()[0];
    const Value& right = kids->as_sequence()[1];
    const std::string feature = name->is_string() ? name->as_string() : core::py_str(*name);
    const Value* v = row.find(Value(feature));
    if (!v) throw ValueError("the row has no value for the surrogate tree's feature '" + feature + "'");
    const auto edge = [](const Value& k) {
      const Value* e = k.find(Value("edgein"));
      return e && e->is_string() ? e->as_string() : std::string();
    };
    const std::string cut = cut_of(edge(left));
    std::string step;
    if (missing(*v)) {
      node = edge(left).find(" or NA") != std::string::npos ? &left : &right;
      step = feature + " is NA";
    } else if (number_of(*v, feature) < std::stod(cut)) {
      node = &left;
      step = feature + " < " + cut;
    } else {
      node = &right;
      step = feature + " >= " + cut;
    }
    path += (path.empty() ? "" : " AND ") + step;
  }
  throw ValueError("the surrogate tree is deeper than 1000 nodes");
}

}  // namespace vennelcore::interpretation
