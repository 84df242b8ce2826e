/*
 * Derives new columns by applying arithmetic operations to pairs of input columns. fit turns the
 * sorted names and the chosen operations into plan_ without reading any data, so it has to run
 * before transform. transform casts the columns the plan needs to the working type, computes each
 * planned entry with interaction_column and leaves out the dropped names. apply_interaction and
 * safe_divide state the same arithmetic as framekit expressions.
 */
#include "vennelcore/transformers/numeric/interactions.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "framekit/base/buffer.h"
#include "framekit/base/thread_pool.h"
#include "framekit/base/types.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {
namespace {

const InteractionOpInfo& op_info(InteractionOp op) {
  // The enumerator's value is the index, so the entries of kInteractionOps must stay in the order
  // of the enum.
  return kInteractionOps[static_cast<std::size_t>(op)];
}

InteractionOp op_of(const core::Value& v) {
  // A callable and a string are both matched by name against the table; an unknown name or a value
  // of another kind ends in the KeyError below.
  if (v.is_callable() || v.is_string()) {
    const std::string& name = v.is_callable() ? v.as_callable() : v.as_string();
    for (const InteractionOpInfo& info : kInteractionOps)
      if (info.name == name) return info.op;
  }
  throw KeyError(core::py_repr(v));
}

// Only the names of kept columns, in plan order.
framekit::Frame keep_outputs(const framekit::Frame& full, const std::vector<std::string>& names,
                             const std::vector<std::string>& dropped) {
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (std::find(dropped.begin(), dropped.end(), n) == dropped.end()) kept.push_back(n);
  return full.select(kept);
}

// One operation over two columns of the working type T, in one pass and one
// output buffer. It gives the bits the expression `apply_interaction` gives:
// missing in, missing out; the guarded divisor and the quotient are computed
// in double precision and a zero divisor gives a missing value.
template <class T>
framekit::Column interaction_column(InteractionOp op, const framekit::Column& a, const framekit::Column& b) {
  const std::size_t n = a.nrows();
  const T* x = a.values<T>();
  const T* y = b.values<T>();
  auto buf = framekit::Buffer::allocate(n * sizeof(T));
  T* out = buf->mutable_as<T>();
  constexpr T na = framekit::na_value<T>();
  // The loop and the missing check are written once here, so each f receives two present values.
  // Every index writes its own out[i] alone, which lets the ranges run in parallel without a lock.
  auto run = [&](auto f) {
    framekit::parallel_for(0, n, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        const T p = x[i], q = y[i];
        out[i] = framekit::is_na(p) || framekit::is_na(q) ? na : f(p, q);
      }
    }, std::size_t(1) << 16);
  };
  switch (op) {
    case InteractionOp::add: run([](T p, T q) { return T(p + q); }); break;
    case InteractionOp::subtract: run([](T p, T q) { return T(p - q); }); break;
    case InteractionOp::multiply: run([](T p, T q) { return T(p * q); }); break;
    case InteractionOp::safe_divide:
      run([](T p, T q) {
        // The offset is added whatever the sign of q, so d is zero exactly when q equals minus
        // kSafeDivideEps, and that row becomes missing.
        const double d = static_cast<double>(q) + kSafeDivideEps;
        if (d == 0) return na;
        const double r = static_cast<double>(p) / d;
        // A narrowing cast maps every NaN to the one missing value.
        if constexpr (std::is_same_v<T, float>) return std::isnan(r) ? na : static_cast<T>(r);
        // For float the branch above has already returned; for double a NaN, as from infinity over
        // infinity, is kept as the division gave it.
        return static_cast<T>(r);
      });
      break;
  }
  // Any T but float is labelled float64, so the template must be used with float and double only.
  return framekit::Column(std::is_same_v<T, float> ? framekit::SType::float32 : framekit::SType::float64, n, buf);
}

}  // namespace

// The expression form of the safe_divide case in interaction_column; a change to the offset or the
// order of steps must be made in both to keep their results equal.
framekit::Expr safe_divide(const framekit::Expr& x, const framekit::Expr& y) {
  return x / (y + framekit::Expr(kSafeDivideEps));
}

framekit::Expr apply_interaction(InteractionOp op, const framekit::Expr& x, const framekit::Expr& y) {
  switch (op) {
    case InteractionOp::add: return x + y;
    case InteractionOp::safe_divide: return safe_divide(x, y);
    case InteractionOp::subtract: return x - y;
    case InteractionOp::multiply: return x * y;
  }
  // Reached when op holds a value outside the enumerators, for example one cast from an integer.
  throw ValueError(pyformat(kNoSuchFunc, static_cast<int64_t>(op)));
}

BulkInteractionsTransformer::BulkInteractionsTransformer(std::vector<std::string> num_cols,
                                                         std::optional<std::vector<InteractionOp>> funcs,
                                                         std::vector<std::string> output_features_to_drop,
                                                         bool copy)
    : copy_(copy) {
  // Sorting makes the pairs, and with them the output names and the operand order, independent of
  // how the caller lists the columns: for b, a the plan has a - b and not b - a.
  std::sort(num_cols.begin(), num_cols.end());
  input_feature_names_ = std::move(num_cols);
  // An absent list selects every operation in the table, while a present but empty one stays empty
  // and leads to an empty plan.
  if (funcs) {
    funcs_ = std::move(*funcs);
  } else {
    for (const InteractionOpInfo& info : kInteractionOps) funcs_.push_back(info.op);
  }
  f_desc_ = std::vector<std::string>{};
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> BulkInteractionsTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  std::optional<std::vector<InteractionOp>> funcs;
  const core::Value& f = at("interactions_funcs");
  // A list is taken item by item and a single value becomes a list of one. Null leaves funcs
  // unset, which the constructor reads as all operations.
  if (f.is_list()) {
    funcs.emplace();
    for (const core::Value& v : f.as_list()) funcs->push_back(op_of(v));
  } else if (!f.is_null()) {
    funcs = std::vector<InteractionOp>{op_of(f)};
  }
  // The columns are sorted when the transformer is made: none cannot be.
  if (at("num_cols").is_null()) throw TypeError(std::string(kNoneNotIterable));
  return std::make_shared<BulkInteractionsTransformer>(
      list_of_strings(at("num_cols"), "num_cols"), std::move(funcs),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), at("copy").truthy());
}

const TransformerClassInfo& BulkInteractionsTransformer::class_info() const {
  return transformer_class(kClassName);
}

BulkInteractionsTransformer& BulkInteractionsTransformer::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                                                              const FitParams& /*fit_params*/) {
  plan_.clear();
  // Maps an output name to its index in plan_, so that a repeated name can be found again.
  std::unordered_map<std::string, std::size_t> at;
  const std::vector<std::string>& cols = *input_feature_names_;
  if (!f_desc_) f_desc_ = std::vector<std::string>{};
  // Starting j at i + 1 takes each pair once and never pairs a position with itself. The
  // operations vary fastest: three columns and two operations give 3 * 2 = 6 entries, first both
  // for (0,1), then (0,2), then (1,2).
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (std::size_t j = i + 1; j < cols.size(); ++j) {
      for (const InteractionOp op : funcs_) {
        const InteractionOpInfo& info = op_info(op);
        f_desc_->push_back(pyformat(info.desc_format, cols[i], cols[j]));
        std::string name = "Interaction" + std::string(info.short_name) + utils::orig_feat_prefix + cols[i] +
                           utils::orig_feat_prefix + cols[j];
        Planned entry{.name = name, .op = op, .first = cols[i], .second = cols[j]};
        // A name repeats when an operation or a column is listed twice. The later entry replaces
        // the earlier one in its place, so plan_ holds one entry per name, at the position where
        // the name first came up.
        if (const auto it = at.find(name); it != at.end()) {
          plan_[it->second] = std::move(entry);
        } else {
          // plan_.size() is read before the push, so it is the index the entry is about to take.
          // name can be moved from because entry already holds its own copy.
          at.emplace(std::move(name), plan_.size());
          plan_.push_back(std::move(entry));
        }
      }
    }
  }
  std::vector<std::string> names;
  for (const Planned& p : plan_) names.push_back(p.name);
  output_feature_names_ = std::move(names);
  return *this;
}

framekit::Frame BulkInteractionsTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                       const FitParams& /*fit_params*/) {
  VZ_ASSERT(output_feature_names_.has_value(), "");
  // Read at each call and not stored by fit, so the output width follows the setting in force at
  // transform.
  const framekit::SType work = dtype_global();
  // Each input column is cast to the working type once, whatever the number of its pairs.
  framekit::Frame inputs = X.select(std::vector<std::string>{});
  for (const Planned& p : plan_) {
    for (const std::string& c : {p.first, p.second})
      if (!inputs.has_column(c)) inputs.set_column(c, X.column(c).cast(work));
  }
  // Results are gathered apart from inputs, so the cast source columns don't end up among the
  // outputs.
  framekit::Frame full = X.select(std::vector<std::string>{});
  for (const Planned& p : plan_) {
    const framekit::Column& a = inputs.column(p.first);
    const framekit::Column& b = inputs.column(p.second);
    // The working type is float32 or float64.
    full.set_column(p.name, work == framekit::SType::float32 ? interaction_column<float>(p.op, a, b)
                                                             : interaction_column<double>(p.op, a, b));
  }
  // Dropped names are left out of the returned frame only; plan_ and output_feature_names_ keep
  // them.
  return keep_outputs(full, *output_feature_names_, dropped_names());
}

}  // namespace vennelcore::transformers
