#include "lumex/explanation/icepdbase.h"

#include <cstdint>

#include "fmt/format.h"
#include "lumex/explanation/explainer.h"
#include "lumex/messages.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::explanation {

using vennelcore::ValueError;
using vennelcore::core::py_repr;
using vennelcore::core::py_str;
using vennelcore::core::ValueMap;

std::string AbstractIcePd::to_string() const {
  std::string text;
  if (explanations_cache_ && fs_.is_list() && !fs_.empty()) {
    for (const auto& [feature, classes] : *explanations_cache_) {
      text = fmt::format("{}\n'{}':", text, py_str(feature));
      for (const auto& [label, table] : classes)
        text = fmt::format("{}\n '{}':\n{}", text, label, table.to_string());
    }
  }
  return text + "\n";
}

void AbstractIcePd::check_and_set_features(const Value& features, const Value& features_meta) {
  if (!features.is_list()) throw ValueError(std::string(messages::kFeaturesNotList));
  if (features.empty()) throw ValueError(std::string(messages::kFeaturesEmpty));
  const auto& items = features.as_list();
  if (!items.front().is_list()) {
    // Lists are compared by their text form (they cannot be hashed).
    ValueMap distinct;
    for (const auto& f : items) distinct.set(f.is_list() ? Value(py_repr(f)) : f, Value::none());
    if (distinct.size() != items.size()) utils::explainlog::warning(messages::kDuplicateFeatures);
  }
  fs_ = features;
  fs_meta_ = features_meta;
}

void AbstractIcePd::check_dataset_features(const framekit::Frame& X) const {
  const auto has = [&](const Value& name) { return name.is_string() && X.has_column(name.as_string()); };
  for (const auto& f : fs_.as_list()) {
    if (f.is_tuple()) {
      for (const auto& name : f.as_tuple())
        if (!has(name))
          throw ValueError(fmt::format(fmt::runtime(messages::kTupleFeatureMissing), py_str(name)));
    } else if (!has(f)) {
      throw ValueError(fmt::format(fmt::runtime(messages::kFeatureMissing), py_str(f)));
    }
  }
}

void AbstractIcePd::check_features_meta(const framekit::Frame& X) const {
  if (fs_meta_.is_null()) return;
  if (!fs_meta_.is_dict())
    throw ValueError(fmt::format(fmt::runtime(messages::kMetaNotDict), fs_meta_.type_name()));
  for (const std::string_view key : {Explainer::KEY_CATEGORICAL_FEATURES, Explainer::KEY_QUANTILE_BINS}) {
    const Value* listed = fs_meta_.find(Value(key));
    if (!listed || listed->is_null()) continue;
    if (!listed->is_sequence())
      throw ValueError(fmt::format(fmt::runtime(messages::kMetaNotList), key, listed->type_name()));
    for (const auto& name : listed->as_sequence())
      if (!name.is_string() || !X.has_column(name.as_string()))
        throw ValueError(fmt::format(fmt::runtime(messages::kMetaUnknown), key, py_repr(name)));
  }
}

void AbstractIcePd::check_bin_duplicates(const Value& bin) {
  ValueMap distinct;
  for (const auto& v : bin.as_sequence()) distinct.set(v, Value::none());
  if (distinct.size() != bin.size())
    throw ValueError(fmt::format(fmt::runtime(messages::kBinDuplicates), py_str(bin)));
}

Value AbstractIcePd::check_bins(const Value& bins) const {
  if (bins.is_null()) return Value::list();
  if (!bins.is_list()) throw ValueError(std::string(messages::kBinsNotList));
  if (bins.empty()) throw ValueError(std::string(messages::kBinsEmpty));
  if (bins.size() != fs_.size()) throw ValueError(std::string(messages::kBinCount));
  for (std::size_t i = 0; i < fs_.size(); ++i) {
    const Value& f = fs_.as_list()[i];
    if (f.is_tuple()) {
      check_n_bin(f, bins.as_list()[i]);
    } else {
      check_bin_duplicates(bins.as_list()[i]);
    }
  }
  return bins.deep_copy();
}

void AbstractIcePd::check_n_bin(const Value& feature, const Value& n_bin) const {
  if (!n_bin.is_tuple())
    throw ValueError(fmt::format(fmt::runtime(messages::kNBinNotTuple), py_repr(feature)));
  for (const auto& b : n_bin.as_tuple()) check_bin_duplicates(b);
}

void AbstractIcePd::check_resolution(const framekit::Frame* X, const Value& grid_resolution) {
  if (!X) throw ValueError(std::string(messages::kDataUndefined));
  if (!grid_resolution.is_null() && !grid_resolution.is_integral())
    throw ValueError(std::string(messages::kResolutionNotInteger));
  if (grid_resolution.is_integral() && grid_resolution.as_int() < 0)
    throw ValueError(std::string(messages::kResolutionNegative));
  g_resolution_ = grid_resolution;
}

namespace {

// a + k·b and a - k·b with Python's arithmetic: int when all operands are.
Value step(const Value& a, std::int64_t k, const Value& b, int sign) {
  if (a.is_integral() && b.is_integral()) return Value(a.as_int() + sign * k * b.as_int());
  return Value(a.as_double() + sign * (static_cast<double>(k) * b.as_double()));
}

}  // namespace

Value AbstractIcePd::create_oor_bins(const Value& min_, const Value& max_, const Value& std_dev,
                                     const Value& max_n) {
  Value out = Value::list();
  const std::int64_t n = max_n.as_int();
  for (std::int64_t i = 1; i <= n; ++i) out.append(step(min_, i, std_dev, -1));
  for (std::int64_t i = 1; i <= n; ++i) out.append(step(max_, i, std_dev, +1));
  return out;
}

Value AbstractIcePd::strip_none(const Value& bin) {
  if (!bin.is_list()) throw vennelcore::AssertionError(std::string(messages::kStripNoneNotList));
  Value out = Value::list();
  for (const auto& v : bin.as_list())
    if (!v.is_null()) out.append(v);
  return out;
}

}  // namespace lumex::explanation
