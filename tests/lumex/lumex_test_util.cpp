#include "lumex/lumex_test_util.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "test_paths.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace lumex::testing {

using framekit::Column;
using framekit::Frame;

Frame numeric_frame(const std::vector<std::pair<std::string, std::vector<double>>>& columns) {
  std::vector<Column> cols;
  std::vector<std::string> names;
  for (const auto& [name, values] : columns) {
    cols.push_back(Column::from_vector(values));
    names.push_back(name);
  }
  return Frame(std::move(cols), std::move(names));
}

double cell(const Frame& X, const std::string& name, std::size_t r) {
  return X.column(name).get(r).as_double();
}

PredictMethod series_of(std::vector<std::string> columns,
                        std::function<double(const std::vector<double>&)> f) {
  return [columns = std::move(columns), f = std::move(f)](const Frame& X) {
    std::vector<double> out(X.nrows());
    std::vector<double> row(columns.size());
    for (std::size_t r = 0; r < X.nrows(); ++r) {
      for (std::size_t c = 0; c < columns.size(); ++c) row[c] = cell(X, columns[c], r);
      out[r] = f(row);
    }
    return PredTable::series(std::move(out));
  };
}

PredictMethod xgb_binary_predict() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/lumex/xgb_binary.json", std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  auto model =
      std::make_shared<vennelcore::models::XgbEstimator>(vennelcore::models::XgbEstimator::regressor());
  auto booster = vennelcore::models::XgbBooster::load_raw(buf.str());
  // A handful of rows: threads would cost more than they give.
  booster.set_param("nthread", Value(1));
  model->set_booster(std::move(booster));
  return [model](const Frame& X) {
    auto m = vennelcore::models::XgbMatrix::from_frame(X);
    m.feature_names.clear();
    const framekit::NdArray p = model->predict(m);
    std::vector<double> out(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) out[i] = p.get(i);
    return PredTable::series(std::move(out));
  };
}

Value read_fixture(const std::string& relative_path) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/" + relative_path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return vennelcore::core::parse_py_json(buf.str());
}

std::string frame_bytes(const Frame& X) {
  std::string out;
  for (std::size_t c = 0; c < X.ncols(); ++c) {
    const Column& col = X.column(static_cast<int64_t>(c));
    out += X.names()[c] + ":";
    out.append(reinterpret_cast<const char*>(col.data()->data()), col.data()->size());
    if (col.strdata())
      out.append(reinterpret_cast<const char*>(col.strdata()->data()), col.strdata()->size());
  }
  return out;
}

}  // namespace lumex::testing
