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

std::string edge_of(const Value& node) {
  const Value* e = node.find(Value("edgein"));
  return e && e->is_string() ? e->as_string() : std::string();
}

// A branch's levels when its split is on a categorical feature.
const Value::List* levels_of(const Value& node) {
  const Value* l = node.find(Value("levels"));
  return l && l->is_list() ? &l->as_list() : nullptr;
}

// A level matches its own text, or, for a number, the same number written
// another way ("10" and 10.0).
bool is_level(const Value& v, const Value::List& levels) {
  const std::string text = v.is_string() ? v.as_string() : core::py_str(v);
  for (const Value& l : levels) {
    const std::string level = l.is_string() ? l.as_string() : core::py_str(l);
    if (level == text) return true;
  }
  double number = 0;
  try {
    std::size_t used = 0;
    number = std::stod(text, &used);
    if (used != text.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (const Value& l : levels) {
    const std::string level = l.is_string() ? l.as_string() : core::py_str(l);
    try {
      std::size_t used = 0;
      if (std::stod(level, &used) == number && used == level.size()) return true;
    } catch (const std::exception&) {
    }
  }
  return false;
}

std::string level_set(const Value::List& levels) {
  std::string out = "in {";
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (k) out += ", ";
    out += levels[k].is_string() ? levels[k].as_string() : core::py_str(levels[k]);
  }
  out += '}';
  return out;
}

// The branch a categorical value takes: the one listing its level; a level
// neither lists goes where a missing value goes, as it did when the tree was
// fitted.
const Value* categorical_branch(const Value& v, const Value& left, const Value& right, bool* unknown) {
  *unknown = false;
  if (!missing(v)) {
    if (is_level(v, *levels_of(left))) return &left;
    if (is_level(v, *levels_of(right))) return &right;
  }
  *unknown = true;
  return edge_of(left).find(" or NA") != std::string::npos ? &left : &right;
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
    std::string step;
    if (levels_of(left) && levels_of(right)) {
      bool unknown = false;
      node = categorical_branch(*v, left, right, &unknown);
      // Appended in place: GCC 12 warns (-Wrestrict, a false positive) on
      // a literal prepended to a temporary string.
      step = feature;
      if (unknown) {
        step += " is NA";
      } else {
        step += ' ';
        step += level_set(*levels_of(*node));
      }
    } else if (missing(*v)) {
      node = edge_of(left).find(" or NA") != std::string::npos ? &left : &right;
      step = feature + " is NA";
    } else {
      // The tree compares in single precision, as it was fitted.
      const std::string cut = cut_of(edge_of(left));
      if (static_cast<float>(number_of(*v, feature)) < static_cast<float>(std::stod(cut))) {
        node = &left;
        step = feature + " < " + cut;
      } else {
        node = &right;
        step = feature + " >= " + cut;
      }
    }
    if (!path.empty()) path += " AND ";
    path += step;
  }
  throw ValueError("the surrogate tree is deeper than 1000 nodes");
}

}  // namespace vennelcore::interpretation
