// The RuleFit model's two costly steps on the trees of a booster the peer
// script grew (compare_rulefit.sh): the rule matrix of every rule on every
// row, and the sparse linear fits (squared loss and log loss, L1) on it.
//
//   rulefit_bench run WORK THREADS
//
// Reads WORK/X.f32 (rows x cols, NaN missing), WORK/shape.txt, WORK/y_reg.f64,
// WORK/y_bin.f64 and WORK/model.json; writes WORK/rules.json (the rule list
// in matrix order, for the peer) and WORK/coef_{reg,bin}_ours.f64; prints
// "rules R matrix_s M nnz Z lasso_s A lasso_kkt K logistic_s B" (K: the Lasso's worst
// optimality violation).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vennelcore/learnkit/linear/sparse_linear.h"
#include "vennelcore/models/rulefit/ensemble.h"

namespace {

using vennelcore::learnkit::SparseLinearModel;
using vennelcore::models::FloatMatrixView;
using vennelcore::models::RuleEnsemble;

template <class T>
std::vector<T> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<T> out(bytes.size() / sizeof(T));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

void write_all(const std::string& path, const std::vector<double>& v) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int run(const std::string& dir, int threads) {
  std::size_t rows = 0, cols = 0;
  std::ifstream(dir + "/shape.txt") >> rows >> cols;
  const std::vector<float> x = read_all<float>(dir + "/X.f32");
  const std::vector<double> y_reg = read_all<double>(dir + "/y_reg.f64");
  const std::vector<double> y_bin = read_all<double>(dir + "/y_bin.f64");
  std::stringstream model;
  model << std::ifstream(dir + "/model.json").rdbuf();
  const RuleEnsemble e(vennelcore::models::trees_from_xgboost_json(model.str()), "lgbm", std::nullopt);
  nlohmann::json rules = nlohmann::json::array();
  for (const auto& r : e.rules) {
    nlohmann::json conds = nlohmann::json::array();
    for (const auto& c : r.conditions) conds.push_back({c.feature_index, c.op, c.threshold, c.include_nans});
    rules.push_back(conds);
  }
  std::ofstream(dir + "/rules.json") << rules.dump();

  const FloatMatrixView X{.data = x.data(), .rows = rows, .cols = cols};
  auto t = std::chrono::steady_clock::now();
  const auto Z = e.transform(X, nullptr, threads);
  const double matrix_s = seconds_since(t);

  const double alpha = 0.001;
  t = std::chrono::steady_clock::now();
  SparseLinearModel reg(1, alpha);
  reg.fit(Z, y_reg);
  const double lasso_s = seconds_since(t);
  t = std::chrono::steady_clock::now();
  SparseLinearModel bin(2, alpha);
  bin.fit(Z, y_bin);
  const double logistic_s = seconds_since(t);
  // The Lasso's worst violation of its optimality conditions:
  // |z_j'r/n| <= alpha where w_j = 0, z_j'r/n = alpha sign(w_j) elsewhere.
  std::vector<double> r(y_reg);
  const std::vector<double> fitted = reg.predict(Z);
  for (std::size_t i = 0; i < rows; ++i) r[i] -= fitted[i];
  std::vector<double> g(Z.cols, 0.0);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q) g[static_cast<std::size_t>(Z.indices[q])] += r[i];
  double kkt = 0;
  for (std::size_t j = 0; j < Z.cols; ++j) {
    const double gj = g[j] / static_cast<double>(rows), w = reg.coef_[0][j];
    kkt = std::max(kkt, w != 0 ? std::fabs(gj - alpha * (w > 0 ? 1 : -1)) : std::max(std::fabs(gj) - alpha, 0.0));
  }
  write_all(dir + "/coef_reg_ours.f64", reg.coef_[0]);
  write_all(dir + "/coef_bin_ours.f64", bin.coef_[0]);
  std::cout << "rules " << e.rules.size() << " matrix_s " << matrix_s << " nnz " << Z.nnz() << " lasso_s "
            << lasso_s << " lasso_kkt " << kkt << " logistic_s " << logistic_s << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "run") return run(argv[2], std::atoi(argv[3]));
  std::cerr << "usage: rulefit_bench run WORK THREADS\n";
  return 2;
}
