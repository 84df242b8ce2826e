/*
 * Supplies the fallbacks of the estimator interface and the checked readers for inputs and
 * parameters. transform and predict_proba throw unless overridden, naming the class through
 * class_name(). The helpers either return the wanted kind or throw with the caller's name in the
 * message.
 */
#include "vennelcore/learnkit/estimators/estimator.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

Data Estimator::transform(const Data&) const {
  throw TypeError(core::pyformat(messages::kNoTransform, std::string(class_name())));
}

Data Estimator::fit_transform(const Data& x, const std::vector<double>& y) {
  // Both calls are virtual. An estimator without its own transform completes the whole fit before
  // the TypeError.
  fit(x, y);
  return transform(x);
}

RowMatrix Estimator::predict_proba(const Data&) const {
  throw TypeError(core::pyformat(messages::kNoPredictProba, std::string(class_name())));
}

const SparseRowMatrix& sparse_input(const Data& x, std::string_view who) {
  // The result refers into x, so x must outlive it.
  if (const auto* m = std::get_if<SparseRowMatrix>(&x)) return *m;
  throw TypeError(core::pyformat(messages::kWantsSparse, std::string(who)));
}

const Documents& documents_input(const Data& x, std::string_view who) {
  if (const auto* d = std::get_if<Documents>(&x)) return *d;
  throw TypeError(core::pyformat(messages::kWantsDocuments, std::string(who)));
}

namespace params {

namespace {
// Does not return, so the readers below convert a value only after its kind has been checked.
[[noreturn]] void wrong(const core::Value& v, std::string_view key, std::string_view who, std::string_view want) {
  throw ValueError(core::pyformat(messages::kBadParamValue, std::string(key), std::string(who), std::string(want), v));
}
}  // namespace

double number(const core::Value& v, std::string_view key, std::string_view who) {
  // Booleans are refused even if is_number() counts them, so true cannot stand for 1.
  if (!v.is_number() || v.is_bool()) wrong(v, key, who, "a number");
  return v.as_double();
}

std::int64_t integer(const core::Value& v, std::string_view key, std::string_view who) {
  if (!v.is_int()) wrong(v, key, who, "an integer");
  return v.as_int();
}

bool flag(const core::Value& v, std::string_view key, std::string_view who) {
  if (!v.is_bool()) wrong(v, key, who, "a boolean");
  return v.as_bool();
}

std::string text(const core::Value& v, std::string_view key, std::string_view who) {
  if (!v.is_string()) wrong(v, key, who, "a text");
  return v.as_string();
}

void unknown(const core::Value& key, std::string_view who) {
  // The key is passed on as a Value because it need not be a string.
  throw ValueError(core::pyformat(messages::kUnknownParam, key, std::string(who)));
}

}  // namespace params
}  // namespace vennelcore::learnkit
