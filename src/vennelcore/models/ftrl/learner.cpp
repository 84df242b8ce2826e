/*
 * Connects framekit's Ftrl learner to the engine's model base. Settings travel from a parameter
 * map through ftrl_args_of, to_ftrl_args and make_ftrl, which ends with an untrained learner.
 * FtrlLibraryModel then holds a learner, newly built or restored from bytes, and both prediction
 * calls start from outputs(), with the learner's model type deciding how its columns become
 * values, class positions or probabilities. Building, restoring and predicting run inside
 * with_engine_errors, so framekit errors of the translated kinds reach the caller as the engine's
 * own.
 */
#include "vennelcore/models/ftrl/learner.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/ftrl/messages.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = ftrl_messages;

namespace {

std::optional<double> number_arg(const Value& args, const char* key) {
  const Value v = args.get(key, Value());
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw TypeError(pyformat(msg::kNotANumber, Value(key), v));
  return v.as_double();
}

std::optional<std::int64_t> integer_arg(const Value& args, const char* key) {
  const Value v = args.get(key, Value());
  if (v.is_null()) return std::nullopt;
  if (v.is_integral()) return v.as_int();
  // A whole double such as 4.0 is taken as 4, while 4.5, NaN and infinity fall through to the
  // TypeError. The 9e18 bound stays below the int64 limit of about 9.22e18, so the cast cannot
  // overflow.
  if (v.is_double() && std::isfinite(v.as_double()) && std::trunc(v.as_double()) == v.as_double() &&
      std::abs(v.as_double()) < 9e18)
    return static_cast<std::int64_t>(v.as_double());
  throw TypeError(pyformat(msg::kNotAnInteger, Value(key), v));
}

std::optional<std::vector<std::vector<std::string>>> interactions_arg(
    const Value& args, const std::vector<std::string>* columns) {
  const Value v = args.get("interactions", Value());
  if (v.is_null() || (v.is_bool() && !v.as_bool())) return std::nullopt;
  if (v.is_bool() && columns) {
    // True: every pair of training columns.
    std::vector<std::vector<std::string>> pairs;
    // Starting j after i gives each pair once and no position paired with itself: a, b, c yield
    // (a, b), (a, c) and (b, c).
    for (std::size_t i = 0; i < columns->size(); ++i)
      for (std::size_t j = i + 1; j < columns->size(); ++j) pairs.push_back({(*columns)[i], (*columns)[j]});
    // Fewer than two columns make no pair, which counts as no interactions.
    if (pairs.empty()) return std::nullopt;
    return pairs;
  }
  if (!v.is_sequence()) throw TypeError(pyformat(msg::kBadInteractions, Value(py_repr(v))));
  std::vector<std::vector<std::string>> out;
  for (const Value& inter : v.as_sequence()) {
    if (!inter.is_sequence()) throw TypeError(pyformat(msg::kBadInteractions, Value(py_repr(v))));
    std::vector<std::string> names;
    for (const Value& n : inter.as_sequence()) {
      if (!n.is_string()) throw TypeError(pyformat(msg::kBadInteractions, Value(py_repr(v))));
      names.push_back(n.as_string());
    }
    out.push_back(std::move(names));
  }
  // An empty outer list means the same as None. Column names are not checked against the frame
  // here.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

Value ftrl_args_of(const Value& params) {
  ValueMap out;
  for (const char* key : kFtrlArgKeys) out.set(key, params.is_dict() ? params.get(key, Value()) : Value());
  return Value::dict(std::move(out));
}

fk::FtrlArgs to_ftrl_args(const Value& a, const std::vector<std::string>* columns) {
  fk::FtrlArgs out;
  out.alpha = number_arg(a, "alpha");
  out.beta = number_arg(a, "beta");
  out.lambda1 = number_arg(a, "lambda1");
  out.lambda2 = number_arg(a, "lambda2");
  out.nbins = integer_arg(a, "nbins");
  out.nepochs = integer_arg(a, "nepochs");
  out.interactions = interactions_arg(a, columns);
  return out;
}

fk::Ftrl make_ftrl(const Value& ftrlargs, const std::vector<std::string>* columns) {
  const fk::FtrlArgs args = to_ftrl_args(ftrlargs, columns);
  // Only the constructor needs translating: to_ftrl_args already throws the engine's TypeError.
  return with_engine_errors([&] { return fk::Ftrl(args); });
}

std::int64_t ftrl_max_nbins(std::int64_t num_classes) {
  // A count below 1 is raised to 1, which keeps the divisor above zero. With 24e9 bytes available,
  // one model allows 0.7 * 24e9 / 24 = 700 million bins, five allow 140 million.
  const double per_bin = static_cast<double>(std::max<std::int64_t>(num_classes, 1) * 3 * 8);
  return static_cast<std::int64_t>(0.7 * static_cast<double>(available_memory()) / per_bin);
}

std::shared_ptr<FtrlLibraryModel> FtrlLibraryModel::from_bytes(const std::string& bytes) {
  return std::make_shared<FtrlLibraryModel>(with_engine_errors([&] { return fk::Ftrl::from_bytes(bytes); }));
}

fk::NdArray FtrlLibraryModel::outputs(const fk::Frame& X) const {
  const fk::Frame p = with_engine_errors([&] { return learner_.predict(X); });
  return fk::NdArray::from_frame(p, fk::DType::float64);
}

bool FtrlLibraryModel::has_predict_proba() const {
  return learner_.model_type() == fk::FtrlModelType::binomial ||
         learner_.model_type() == fk::FtrlModelType::multinomial;
}

fk::NdArray FtrlLibraryModel::predict(const fk::Frame& X, const ValueMap&) {
  const fk::NdArray p = outputs(X);
  switch (learner_.model_type()) {
    case fk::FtrlModelType::binomial: {
      std::vector<double> cls(p.rows());
      // The comparison is strict, so a probability of exactly 0.5 gives class 0.
      for (std::size_t r = 0; r < p.rows(); ++r) cls[r] = p.get(r) > 0.5 ? 1.0 : 0.0;
      return fk::NdArray::from_vector(cls);
    }
    case fk::FtrlModelType::multinomial: {
      std::vector<double> cls(p.rows());
      for (std::size_t r = 0; r < p.rows(); ++r) {
        std::size_t best = 0;
        // Outputs 0.2, 0.5, 0.3 give position 1. On a tie the lowest column wins, because only a
        // strictly larger value replaces the best.
        for (std::size_t k = 1; k < p.cols(); ++k)
          if (p.at<double>(r, k) > p.at<double>(r, best)) best = k;
        cls[r] = static_cast<double>(best);
      }
      return fk::NdArray::from_vector(cls);
    }
    default:
      return p.column(0);
  }
}

fk::NdArray FtrlLibraryModel::predict_proba(const fk::Frame& X, const ValueMap&) {
  const fk::NdArray p = outputs(X);
  return learner_.model_type() == fk::FtrlModelType::multinomial ? p : p.column(0);
}

}  // namespace vennelcore::models
