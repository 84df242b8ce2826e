#pragma once
// A small model family for the final-pipeline tests, registered as the
// "ftrl" booster's class: y = a * x + b on the first feature the pipeline
// gives (class probabilities clipped from it for two classes). It stores
// itself as text, so it crosses to worker processes like any model.

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment::testing {

namespace fk = framekit;

// The regression target as it is (registered for loading by the tests).
class IdentityTarget final : public transformers::TargetStep {
 public:
  fk::Column transform(const fk::Column& y) const override { return y.cast(fk::SType::float64); }
  fk::Column fit_transform(const fk::Column& y) override { return transform(y); }
  fk::Column inverse_transform(const fk::Column& y) const override { return transform(y); }
  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<transformers::TargetStep>(this));
  }
};

class LineLibrary final : public models::LibraryModel {
 public:
  LineLibrary(double a, double b, std::int64_t classes) : a_(a), b_(b), classes_(classes) {}
  fk::NdArray predict(const fk::Frame& X, const ValueMap&) override {
    const fk::NdArray f = fk::NdArray::from_frame(X);
    std::vector<double> out;
    for (std::size_t i = 0; i < f.rows(); ++i) out.push_back(a_ * f.get(i, 0) + b_);
    return fk::NdArray::from_vector(out);
  }
  bool has_predict_proba() const override { return classes_ == 2; }
  fk::NdArray predict_proba(const fk::Frame& X, const ValueMap& kw) override {
    const fk::NdArray lin = predict(X, kw);
    std::vector<double> out;
    for (std::size_t i = 0; i < lin.size(); ++i) {
      const double p = std::clamp(lin.get(i), 0.02, 0.98);
      out.push_back(1 - p);
      out.push_back(p);
    }
    return fk::NdArray::from_vector(out, lin.size(), 2);
  }
  std::string to_bytes() const override {
    std::ostringstream os;
    os.precision(17);
    os << a_ << ' ' << b_ << ' ' << classes_;
    return os.str();
  }
  std::string name() const override { return "LineLibrary"; }

 private:
  double a_, b_;
  std::int64_t classes_;
};

class LineGlm final : public models::MainModel {
 public:
  using MainModel::MainModel;
  std::string class_name() const override { return "FTRLModel"; }

 protected:
  void _fit(const fk::Frame& X, const fk::NdArray& y, const models::FitArgs&, ValueMap& kwargs) override {
    // The names of the keyword arguments the fit received, on request.
    if (params.find("test_record_kwargs")) {
      Value::List names;
      for (const auto& [k, v] : kwargs) names.push_back(k);
      params.set("test_fit_kwargs", Value::list(std::move(names)));
    }
    const fk::NdArray f = fk::NdArray::from_frame(X);
    const std::vector<double> ys = y.to_doubles();
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      mx += f.get(i, 0);
      my += ys[i];
    }
    mx /= static_cast<double>(ys.size());
    my /= static_cast<double>(ys.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      sxy += (f.get(i, 0) - mx) * (ys[i] - my);
      sxx += (f.get(i, 0) - mx) * (f.get(i, 0) - mx);
    }
    const double a = sxx > 0 ? sxy / sxx : 0.0;
    model = std::make_shared<LineLibrary>(a, my - a * mx, num_classes.is_null() ? 1 : num_classes.as_int());
    feature_names_fitted = X.names();
    // Its importance: the first feature carries the fit.
    models::RawImportance imp;
    for (std::size_t j = 0; j < X.ncols(); ++j)
      imp.rows.push_back({.fi = X.names()[j], .fi_depth = 0, .gain = j == 0 ? 1.0 : 0.0});
    feature_importances = Value(
        std::static_pointer_cast<ValueObject>(std::make_shared<models::RawImportanceObject>(std::move(imp))));
    best_iterations = 1;
    best_ntree_limit = 1;
    // A fit that leaves its iteration count unset, on request.
    if (params.find("test_no_iterations")) best_iterations.reset();
  }
  std::shared_ptr<models::LibraryModel> model_from_bytes(const std::string& bytes) const override {
    double a = 0, b = 0;
    std::int64_t c = 1;
    std::istringstream in(bytes);
    in >> a >> b >> c;
    return std::make_shared<LineLibrary>(a, b, c);
  }
};

inline void register_line_glm() {
  models::set_model_factory(
      "FTRLModel",
      [](std::shared_ptr<system::RundriverRuntimeContext> ctx, const std::optional<std::string>& pipe,
         models::Names tf, const ValueMap& kw) -> std::unique_ptr<models::MainModel> {
        return std::make_unique<LineGlm>(std::move(ctx), pipe, std::move(tf), kw);
      });
}

}  // namespace vennelcore::experiment::testing
