/*
 * Fits a line to column 0 of a frame by least squares and predicts from it, so tests can check
 * results against numbers worked out by hand. _fit records its arguments in static lists, raises a
 * scripted error if one is left, and otherwise sets the library model, the fitted names, the
 * importance table and the iteration count. The static lists outlive a model, so a test has to
 * clear them before it counts fits.
 */
#pragma once
// A small model family for the tests of the training helpers: a least-squares
// line on the first feature, registered as the catalogue's "FTRLModel" (a
// family outside the XGBoost one, whose importance is stored at fit). Its
// parameters script failures: "fail_texts", a list of error texts raised by
// the first fits in turn.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::models::testing {

namespace fk = framekit;

class LineLibrary final : public LibraryModel {
 public:
  LineLibrary(double a, double b, std::int64_t classes) : a_(a), b_(b), classes_(classes) {}
  fk::NdArray predict(const fk::Frame& X, const ValueMap&) override {
    const fk::NdArray f = fk::NdArray::from_frame(X);
    std::vector<double> out;
    for (std::size_t r = 0; r < f.rows(); ++r) out.push_back(a_ * f.get(r, 0) + b_);
    return fk::NdArray::from_vector(out);
  }
  // _fit passes 1 when num_classes is null, so a model without a class count offers plain
  // predictions only.
  bool has_predict_proba() const override { return classes_ >= 2; }
  fk::NdArray predict_proba(const fk::Frame& X, const ValueMap& kw) override {
    const fk::NdArray v = predict(X, kw);
    std::vector<double> out;
    for (std::size_t r = 0; r < v.size(); ++r) {
      // Logistic of the line's value. Each row's two columns sum to 1, the second being the
      // positive class: a value of 0 gives 0.5 and 0.5.
      const double p = 1.0 / (1.0 + std::exp(-v.get(r)));
      out.push_back(1 - p);
      out.push_back(p);
    }
    return fk::NdArray::from_vector(out, v.size(), 2);
  }
  std::string to_bytes() const override { return std::to_string(a_) + " " + std::to_string(b_); }
  std::string name() const override { return "LineLibrary.predict"; }

 private:
  double a_, b_;
  std::int64_t classes_;
};

class LineTrainingModel final : public MainModel {
 public:
  using MainModel::MainModel;
  std::string class_name() const override { return "FTRLModel"; }
  bool is_vaz_model() const override { return true; }
  // What each fit saw, for the tests.
  static inline std::vector<FitArgs> seen;
  static inline std::vector<std::vector<std::string>> seen_columns;

 protected:
  void _fit(const fk::Frame& X, const fk::NdArray& y, const FitArgs& args, ValueMap&) override {
    // Recorded before the scripted error, so failed attempts count too: one failure and one
    // success leave two entries.
    seen.push_back(args);
    seen_columns.push_back(X.names());
    Value texts = params.get("fail_texts", Value::list());
    if (texts.is_list() && !texts.as_list().empty()) {
      // Copied out first, since the erase destroys the element. Each raised text leaves the list,
      // so a list of one text fails the first fit and lets the second through.
      const std::string text = texts.as_list().front().as_string();
      texts.as_list().erase(texts.as_list().begin());
      throw RuntimeError(text);
    }
    const fk::NdArray f = fk::NdArray::from_frame(X);
    double mx = 0, my = 0;
    const auto n = static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      mx += f.get(i, 0) / n;
      my += y.get(i) / n;
    }
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      sxy += (f.get(i, 0) - mx) * (y.get(i) - my);
      sxx += (f.get(i, 0) - mx) * (f.get(i, 0) - mx);
    }
    // A constant column has sxx 0; the slope is then 0 and the line is the mean of y, with no
    // division by zero.
    const double a = sxx > 0 ? sxy / sxx : 0.0;
    model = std::make_shared<LineLibrary>(a, my - a * mx, num_classes.is_null() ? 1 : num_classes.as_int());
    feature_names_fitted = X.names();
    RawImportance imp;
    // Only column 0 shapes the line, so it alone gets a gain, the size of the slope; every other
    // column is listed at 0.
    for (std::size_t j = 0; j < X.ncols(); ++j)
      imp.rows.push_back({.fi = X.names()[j], .fi_depth = 0, .gain = j == 0 ? std::abs(a) : 0.0});
    feature_importances = Value(std::make_shared<RawImportanceObject>(imp));
    // A fixed count that differs from the n_estimators the tests ask for, so they can tell which
    // of the two is reported.
    best_iterations = 3;
  }
};

inline void register_line_family() {
  set_model_factory(
      "FTRLModel",
      [](std::shared_ptr<system::RundriverRuntimeContext> context, const std::optional<std::string>& pipeline,
         Names features, const ValueMap& kwargs) -> std::unique_ptr<MainModel> {
        return std::make_unique<LineTrainingModel>(std::move(context), pipeline, std::move(features), kwargs);
      });
}

}  // namespace vennelcore::models::testing
