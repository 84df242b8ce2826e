#pragma once
// Scaffolding of the stacked-ensemble tests: a small model family that
// stands in for a non-XGBoost base model (registered as the "RuleFitModel"
// class, so it runs in an "LGBM" pool), small frames, and a listing of the
// hand-off files a fit may leave.
//
// The stand-in predicts the training rows' mean (regression) or class
// frequencies (classification). Its parameters steer it: "fake_fail" makes
// its fit raise that text, "fake_coef" gives it linear coefficients and a
// scaler.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::ensemble::testing {

namespace fk = framekit;

class MeanLibrary final : public models::LibraryModel {
 public:
  explicit MeanLibrary(std::vector<double> means) : means_(std::move(means)) {}
  fk::NdArray predict(const fk::Frame& X, const ValueMap&) override {
    return fk::NdArray::from_vector(std::vector<double>(X.nrows(), means_.at(0)));
  }
  bool has_predict_proba() const override { return means_.size() > 1; }
  fk::NdArray predict_proba(const fk::Frame& X, const ValueMap&) override {
    std::vector<double> out;
    for (std::size_t i = 0; i < X.nrows(); ++i) out.insert(out.end(), means_.begin(), means_.end());
    return fk::NdArray::from_vector(out, X.nrows(), means_.size());
  }
  std::string to_bytes() const override {
    std::ostringstream os;
    os.precision(17);
    for (const double m : means_) os << m << ' ';
    return os.str();
  }
  std::string name() const override { return "MeanLibrary"; }

 private:
  std::vector<double> means_;
};

class MeanModel final : public models::MainModel {
 public:
  using MainModel::MainModel;
  std::string class_name() const override { return "RuleFitModel"; }
  bool is_vaz_model() const override { return true; }
  std::optional<std::vector<double>> coef() const override {
    if (!params.is_dict() || !params.get(Value("fake_coef"), Value(false)).truthy() || !feature_names_fitted)
      return std::nullopt;
    const std::size_t k = num_classes.is_null() || num_classes.as_int() <= 2 ? 1 : num_classes.as_int();
    std::vector<double> c;
    for (std::size_t i = 0; i < k * feature_names_fitted->size(); ++i)
      c.push_back(static_cast<double>(i) + 0.5);
    return c;
  }

 protected:
  void _fit(const fk::Frame& X, const fk::NdArray& y, const models::FitArgs&, ValueMap&) override {
    const Value fail = params.get(Value("fake_fail"), Value());
    if (fail.is_string()) throw ValueError(fail.as_string());
    const std::int64_t k = num_classes.is_null() ? 1 : num_classes.as_int();
    std::vector<double> means;
    if (k <= 1) {
      double s = 0;
      for (const double v : y.to_doubles()) s += v;
      means.push_back(s / static_cast<double>(y.size()));
    } else {
      // Class positions in the order the labels sort naturally (as the library models learn them).
      means.assign(static_cast<std::size_t>(k), 0.0);
      std::vector<std::string> seen;
      for (std::size_t i = 0; i < y.size(); ++i) {
        const std::string s =
            y.dtype() == fk::DType::str ? std::string(*y.str_at(i)) : std::to_string(y.get(i));
        if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
      }
      std::sort(seen.begin(), seen.end());
      for (std::size_t i = 0; i < y.size(); ++i) {
        const std::string s =
            y.dtype() == fk::DType::str ? std::string(*y.str_at(i)) : std::to_string(y.get(i));
        means[static_cast<std::size_t>(std::find(seen.begin(), seen.end(), s) - seen.begin())] +=
            1.0 / static_cast<double>(y.size());
      }
    }
    model = std::make_shared<MeanLibrary>(means);
    feature_names_fitted = X.names();
    if (params.get(Value("fake_coef"), Value(false)).truthy()) {
      Value::List mean, scale, var;
      for (std::size_t j = 0; j < X.ncols(); ++j) {
        mean.emplace_back(1.0 + static_cast<double>(j));
        scale.emplace_back(2.0);
        var.emplace_back(4.0);
      }
      scaler = Value::dict({{Value("mean_"), Value::list(mean)},
                            {Value("scale_"), Value::list(scale)},
                            {Value("var_"), Value::list(var)}});
    }
    models::RawImportance imp;
    for (std::size_t j = 0; j < X.ncols(); ++j)
      imp.rows.push_back({.fi = X.names()[j], .fi_depth = 0, .gain = j == 0 ? 1.0 : 0.5});
    feature_importances = Value(
        std::static_pointer_cast<ValueObject>(std::make_shared<models::RawImportanceObject>(std::move(imp))));
    best_iterations = 1;
  }
  std::shared_ptr<models::LibraryModel> model_from_bytes(const std::string& bytes) const override {
    std::istringstream in(bytes);
    std::vector<double> m;
    for (double v; in >> v;) m.push_back(v);
    return std::make_shared<MeanLibrary>(m);
  }
};

inline void register_mean_model() {
  models::set_model_factory(
      "RuleFitModel",
      [](std::shared_ptr<system::RundriverRuntimeContext> ctx, const std::optional<std::string>& pipe,
         models::Names tf, const ValueMap& kw) -> std::unique_ptr<models::MainModel> {
        return std::make_unique<MeanModel>(std::move(ctx), pipe, std::move(tf), kw);
      });
}

// The names in `dir` that one of the hand-off prefixes or suffixes marks.
// A stacked fit's fold index file: a bare UUID and ".tmp.pickle".
inline bool is_fold_index_file(const std::string& n) {
  return n.size() == 36 + 11 && n.ends_with(".tmp.pickle") && n[8] == '-' && n[13] == '-' && n[18] == '-' &&
         n[23] == '-';
}

// The files one fit or prediction hands between its steps and must remove;
// the fold index files of a fit stay for the run's end to sweep.
inline std::vector<std::string> handoff_files(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    for (const char* p : {"Xfit_", "smodel_", "spreds_", "unfitted_pipe_", "tX_path_", "cvpreds_"})
      if (n.rfind(p, 0) == 0) out.push_back(n);
    if (n.size() > 11 && n.ends_with(".tmp.pickle") && n.rfind("unfitted_pipe_", 0) != 0 &&
        !is_fold_index_file(n))
      out.push_back(n);
  }
  return out;
}

inline std::vector<std::filesystem::path> fold_index_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (is_fold_index_file(e.path().filename().string())) out.push_back(e.path());
  return out;
}

class EngineTest : public test_support::EngineTest {
 protected:
  EngineTest() : test_support::EngineTest("vz_ensemble_") {}
};

}  // namespace vennelcore::ensemble::testing
