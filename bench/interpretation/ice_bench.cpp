// ICE of 10 features × 20 grid points over 100,000 rows of a binary XGBoost
// model, and the H-statistic over the same 10 features (45 pairs) on a
// sample of the rows. Reads what bench/interpretation/peer_ice.py wrote into DIR.
//
//   lumex_ice_bench DIR
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "framekit/csv/csv_reader.h"
#include "lumex/explanation/ice.h"
#include "lumex/explanation/interstat.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace {

using vennelcore::core::Value;

// Times two explanations of one stored booster: ICE over the full table, then the H-statistic over
// its leading rows. Settings, data and model are read from DIR before either clock starts, and
// both explanations score rows through the same predict callback. That callback builds a fresh
// matrix from the frame on each call, so the conversion is part of both timings.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The H-statistic gets this many rows from the top of the table, and the same constant is printed
// with its time.
constexpr std::size_t kHRows = 2000;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Value settings = vennelcore::core::parse_py_json(slurp(dir + "/settings.json"));
  const framekit::Frame X = framekit::read_csv(dir + "/data.csv");
  auto model =
      std::make_shared<vennelcore::models::XgbEstimator>(vennelcore::models::XgbEstimator::regressor());
  auto booster = vennelcore::models::XgbBooster::load_raw(slurp(dir + "/model.json"));
  // The thread count comes from the settings file and is set before the booster is moved into the
  // model.
  booster.set_param("nthread", settings.get("threads"));
  model->set_booster(std::move(booster));
  // The lambda holds its own shared_ptr to the model, so copies of the callback keep the model
  // alive.
  const lumex::PredictMethod predict = [model](const framekit::Frame& f) {
    auto m = vennelcore::models::XgbMatrix::from_frame(f);
    // With the names cleared, the matrix carries values by column position alone, so the column
    // order of data.csv matters.
    m.feature_names.clear();
    const framekit::NdArray p = model->predict(m);
    std::vector<double> out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) out[i] = p.get(i);
    return lumex::PredTable::series(std::move(out));
  };

  Value mins = Value::list();
  Value maxs = Value::list();
  // Both lists are filled in the order of "features", so entry k of each belongs to feature k. The
  // scan over the columns happens before the clock starts.
  for (const auto& f : settings.get("features").as_list()) {
    mins.append(X.column(f.as_string()).min().as_double());
    maxs.append(X.column(f.as_string()).max().as_double());
  }
  const auto start = std::chrono::steady_clock::now();
  lumex::explanation::ICE ice("bench");
  ice.explain({.features = settings.get("features"),
               .X = &X,
               .predict_method = predict,
               .mins = mins,
               .maxs = maxs,
               .grid_resolution = settings.get("grid_resolution")});
  const double ice_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("ice_seconds %.3f\n", ice_s);

  // The slice takes rows 0 to 1,999 and is made before the clock starts, so copying or viewing
  // them costs the measurement nothing.
  const framekit::Frame sample = X.rows(framekit::Slice{.start = 0, .stop = static_cast<int64_t>(kHRows)});
  const auto h_start = std::chrono::steady_clock::now();
  lumex::explanation::HStatistic h("bench");
  // The threshold is raised before explain runs, so that messages below WARNING do not add to its
  // time.
  lumex::utils::explainlog::set_level(lumex::utils::explainlog::WARNING);
  h.explain(settings.get("features"), &sample, predict);
  const double h_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - h_start).count();
  std::printf("h_statistic_seconds %.3f (%zu rows, %lld scorer calls)\n", h_s, kHRows,
              static_cast<long long>(h.diagnostics().total_scorer_calls()));
  return 0;
}
