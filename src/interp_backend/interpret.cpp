#include "interp_backend/interpret.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>

#include <nlohmann/json.hpp>

#include "framekit/csv_writer.h"
#include "interp_backend/data.h"
#include "interp_backend/forest.h"
#include "interp_backend/klime.h"
#include "interp_backend/klime_vexo.h"
#include "interp_backend/loco/forest_loco.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/storage/zip_writer.h"

namespace interp_backend {

namespace fs = std::filesystem;
using vennelcore::interpretation::form_field;

namespace {

constexpr std::size_t kPdpRows = 1000;
constexpr std::size_t kPdpGrid = 20;
constexpr std::size_t kPdpFeatures = 10;

std::string field(const InterpretInputs& in, std::string_view name, std::string fallback = "") {
  return form_field(in.form, name).value_or(std::move(fallback));
}

bool flag(const InterpretInputs& in, std::string_view name) {
  return field(in, name, "false") == "true";
}

template <class T>
const T& object_of(Store& store, const std::string& key, const char* what) {
  static thread_local std::optional<Object> held;
  held = store.find(key);
  if (!held || !std::holds_alternative<T>(*held)) throw vennelcore::ValueError(std::string("no ") + what + " " + key);
  return std::get<T>(*held);
}

void write_csv_atomic(const framekit::Frame& f, const std::string& path) {
  const std::string tmp = path + ".part";
  framekit::CsvWriteOptions o;
  o.nthreads = 1;
  framekit::write_csv(f, tmp, o);
  fs::rename(tmp, path);
}

std::vector<double> codes_of(const framekit::Column& c) {
  if (c.ltype() != framekit::LType::str) return numeric_values(c);
  const auto levels = top_levels(c, c.nrows());
  std::vector<double> out(c.nrows(), std::nan(""));
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (c.is_na(i)) continue;
    out[i] = static_cast<double>(std::lower_bound(levels.begin(), levels.end(), c.str(i)) - levels.begin());
  }
  return out;
}

std::optional<double> number_in_text(const std::string& text) {
  try {
    std::size_t used = 0;
    const double d = std::stod(text, &used);
    if (used == text.size()) return d;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The columns as numbers: numeric columns as they are, text columns by the
// number each value names (missing where it names none).
framekit::NdArray numbers_of(const framekit::Frame& frame, const std::vector<std::string>& features) {
  const std::size_t n = frame.nrows();
  std::vector<double> values(n * features.size(), std::nan(""));
  for (std::size_t j = 0; j < features.size(); ++j) {
    const auto& c = frame.column(features[j]);
    if (c.ltype() == framekit::LType::str) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!c.is_na(i)) values[i * features.size() + j] = number_in_text(std::string(c.str(i))).value_or(std::nan(""));
      }
    } else {
      const auto col = numeric_values(c);
      for (std::size_t i = 0; i < n; ++i) values[i * features.size() + j] = col[i];
    }
  }
  return framekit::NdArray::from_vector(values, n, features.size());
}

nlohmann::ordered_json numbers(const std::vector<double>& v) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const double x : v) a.push_back(x);
  return a;
}

}  // namespace

void write_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  vennelcore::storage::ZipWriter zip(path);
  for (const auto& [name, data] : members) zip.add_bytes(name, data);
  zip.close();
}

void write_file_atomic(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw vennelcore::OSError("cannot write " + tmp);
  }
  fs::rename(tmp, path);
}

void run_interpretation(Store& store, Job& job, const InterpretInputs& in) {
  job.check_cancel();
  const ModelObj model = object_of<ModelObj>(store, field(in, "model_id"), "model");
  const FrameObj train = object_of<FrameObj>(store, field(in, "frame_id"), "frame");
  const std::string full_key = field(in, "fullframe_id");
  const FrameObj rows_obj = full_key.empty() ? train : object_of<FrameObj>(store, full_key, "frame");
  const framekit::Frame& frame = rows_obj.frame;
  const std::size_t n = frame.nrows();
  const long nfolds = std::stol(field(in, "klimeNfolds", "0"));
  if (nfolds > 0 && static_cast<long>(n) < nfolds) {
    throw vennelcore::ValueError("Not enough data to create " + std::to_string(nfolds) + " folds from " +
                                 std::to_string(n) + " rows");
  }
  const bool multinomial = flag(in, "isMultinomial");
  const std::string response = field(in, "response_variable");
  job.set_progress(0.05, "Preparing K-LIME inputs");
  job.check_cancel();

  // The linear models' inputs: the forest's numeric features, and its
  // categorical ones whose levels are all numbers (small integers the parse
  // took as categories) by those numbers; missing values filled with the
  // column mean.
  std::vector<std::string> lin, left_out;
  for (const auto& f : model.features) {
    const auto lv = model.levels.find(f);
    const bool numeric = lv == model.levels.end() ||
                         std::all_of(lv->second.begin(), lv->second.end(),
                                     [](const std::string& l) { return number_in_text(l).has_value(); });
    (numeric ? lin : left_out).push_back(f);
  }
  const bool by_codes = lin.empty();
  if (by_codes) {
    lin = model.features;
    left_out.clear();
  }
  // The linear models take no other categorical column; the job says which
  // it left out, in its progress and in "klimeData.json".
  if (!left_out.empty()) {
    std::string names;
    for (const auto& f : left_out) names += (names.empty() ? "" : ", ") + f;
    job.set_progress(0.05, "K-LIME leaves out the categorical columns " + names);
  }
  const framekit::NdArray raw = by_codes ? feature_matrix(frame, lin, model.levels) : numbers_of(frame, lin);
  DenseRows X{n, lin.size(), std::vector<double>(n * lin.size())};
  std::vector<double> fills(lin.size());
  for (std::size_t j = 0; j < lin.size(); ++j) {
    double s = 0;
    std::size_t cnt = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(raw.get(i, j))) {
        s += raw.get(i, j);
        ++cnt;
      }
    }
    const double fill = cnt ? s / static_cast<double>(cnt) : 0.0;
    fills[j] = fill;
    for (std::size_t i = 0; i < n; ++i) X.v[i * X.cols + j] = std::isnan(raw.get(i, j)) ? fill : raw.get(i, j);
  }
  KlimeRequest kr;
  kr.X = &X;
  kr.y = codes_of(frame.column("model_pred"));
  // The linear models weigh each row's error by its weight.
  if (const std::string weight_col = field(in, "weightCol"); !weight_col.empty()) {
    if (!frame.has_column(weight_col)) throw vennelcore::ValueError("no weight column " + weight_col);
    kr.weights = numeric_values(frame.column(weight_col));
    for (const double v : *kr.weights) {
      if (!(v >= 0)) throw vennelcore::ValueError("the weight column " + weight_col + " holds a negative or missing weight");
    }
  }
  kr.lambda = std::stod(field(in, "klime_lambda", "1e-06"));
  kr.l1_ratio = std::stod(field(in, "klime_alpha", "0.0"));
  const std::size_t max_vars = std::stoul(field(in, "max_features_cluster", "6"));
  const bool all_cols = flag(in, "use_all_columns_klime_kmeans");
  for (const auto& [name, gain] : model.importance) {
    const auto pos = std::find(lin.begin(), lin.end(), name);
    if (pos == lin.end()) continue;
    if (!all_cols && kr.kmeans_cols.size() >= max_vars) break;
    kr.kmeans_cols.push_back(static_cast<std::size_t>(pos - lin.begin()));
  }
  const std::string cluster_col = field(in, "clusterCol");
  const std::string method = field(in, "lime_method", "k-LIME");
  ModelObj tree{.frame_key = model.frame_key, .response = "model_pred", .features = model.features,
                .levels = model.levels, .estimator = nullptr, .importance = {}};
  ForestParams tree_params;
  tree_params.nthreads = in.nthreads;
  fit_tree(tree, train.frame, std::stol(field(in, "dt_tree_depth", "3")), tree_params);
  const TreeSet tree_dump = tree_set(tree);
  const framekit::NdArray tree_X = feature_matrix(frame, tree.features, tree.levels);
  if (!cluster_col.empty()) {
    const auto& c = frame.column(cluster_col);
    const auto levels = top_levels(c, c.nrows());
    std::vector<std::int32_t> labels(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (!c.is_na(i)) {
        labels[i] = static_cast<std::int32_t>(std::lower_bound(levels.begin(), levels.end(), c.str(i)) - levels.begin());
      }
    }
    kr.given_clusters = labels;
    kr.given_names = levels;
  } else if (method == "LIME-SUP") {
    std::map<std::string, std::int32_t> leaf_ids;
    std::vector<std::int32_t> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      double v = 0;
      const std::string path = tree_path(tree_dump, tree.features, tree.levels, tree_X, i, &v);
      labels[i] = leaf_ids.emplace(path, static_cast<std::int32_t>(leaf_ids.size())).first->second;
    }
    std::vector<std::string> names(leaf_ids.size());
    for (const auto& [p, id] : leaf_ids) names[static_cast<std::size_t>(id)] = p;
    kr.given_clusters = labels;
    kr.given_names = names;
  } else if (method != "k-LIME") {
    throw vennelcore::ValueError("unknown lime_method " + method);
  }
  const KlimeResult k = fit_klime(kr);
  // The models as a scoring pipeline, when they can be one.
  {
    const KlimeVexoSpec vs{.features = lin,
                           .fills = fills,
                           .klime = &k,
                           .cluster_col = cluster_col.empty() ? std::nullopt : std::optional<std::string>(cluster_col)};
    if (!by_codes && !klime_vexo_refusal(vs, cluster_col.empty() && method == "LIME-SUP")) {
      write_klime_vexo(in.dir + "/klime_vexo.zip", vs);
    }
  }
  job.set_progress(0.4, "Writing K-LIME results");
  job.check_cancel();

  // Reason codes: each feature's coefficient times its value, and the
  // intercept, so that a row's codes add up to its K-LIME prediction.
  std::vector<std::vector<double>> rc(lin.size() + 1, std::vector<double>(n));
  std::vector<double> predict_klime(n), cluster(n);
  for (std::size_t i = 0; i < n; ++i) {
    const LinearFit& m = k.models[static_cast<std::size_t>(k.cluster[i])];
    double p = m.intercept;
    for (std::size_t j = 0; j < lin.size(); ++j) {
      rc[j][i] = m.coef[j] * X.at(i, j);
      p += rc[j][i];
    }
    rc[lin.size()][i] = m.intercept;
    predict_klime[i] = p;
    cluster[i] = k.cluster[i];
  }
  const auto actual = frame.has_column(response) ? codes_of(frame.column(response)) : std::vector<double>(n, std::nan(""));
  // Each row's position in the training data: a sampled frame carries it as
  // its identifier column "qiroframe_idx"; otherwise the row's own position.
  std::vector<int64_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  const bool sampled = frame.has_column("qiroframe_idx");
  if (sampled) {
    const std::vector<double> at = numeric_values(frame.column("qiroframe_idx"));
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<int64_t>(at[i]);
  }
  std::vector<framekit::Column> kcols;
  std::vector<std::string> knames;
  for (std::size_t j = 0; j <= lin.size(); ++j) {
    kcols.push_back(framekit::Column::from_vector(rc[j]));
    knames.push_back("rc_" + (j < lin.size() ? lin[j] : std::string("Intercept")));
  }
  const std::vector<std::pair<std::string, framekit::Column>> tail = {
      {"cluster_klime", framekit::Column::from_vector(std::vector<int64_t>(cluster.begin(), cluster.end()))},
      {"predict_klime", framekit::Column::from_vector(predict_klime)},
      {"model_pred", framekit::Column::from_vector(kr.y)},
      {"pred_actual", framekit::Column::from_vector(actual)}};
  for (const auto& [name, col] : tail) {
    kcols.push_back(col);
    knames.push_back(name);
  }
  const framekit::Frame klime_frame(kcols, knames);
  framekit::Frame agg({{"qiroframe_idx", framekit::Column::from_vector(idx)}});
  agg.cbind_inplace({klime_frame});
  if (sampled) {
    // Rows of a sample are looked up by their training position.
    framekit::Frame stored = klime_frame;
    stored.cbind_inplace({framekit::Frame({{"qiroframe_idx", framekit::Column::from_vector(idx)}})});
    write_csv_atomic(stored, in.dir + "/klimeFrame.csv");
  } else {
    write_csv_atomic(klime_frame, in.dir + "/klimeFrame.csv");
  }
  write_csv_atomic(agg, in.dir + "/aggregatedFrame.csv");

  nlohmann::ordered_json kd;
  kd["isMultinomial"] = multinomial;
  nlohmann::ordered_json parms = nlohmann::ordered_json::array();
  for (const auto& f : lin) parms.push_back(f);
  parms.push_back("Intercept");
  kd["global_parms"] = parms;
  std::vector<double> gcoef = k.global.coef;
  gcoef.push_back(k.global.intercept);
  kd["global_coeff"] = numbers(gcoef);
  kd["global_r2"] = k.global.r2;
  kd["global_rmse"] = k.global.rmse;
  kd["clusterNames"] = k.cluster_names;
  std::vector<double> rmse, r2;
  for (const auto& m : k.models) {
    rmse.push_back(m.rmse);
    r2.push_back(m.r2);
  }
  kd["cluster_rmse_train"] = numbers(rmse);
  kd["cluster_r2s_train"] = numbers(r2);
  nlohmann::ordered_json centers = nlohmann::ordered_json::array();
  for (const auto& c : k.centers) centers.push_back(numbers(c));
  kd["kmeans_centers"] = centers;
  nlohmann::ordered_json kvars = nlohmann::ordered_json::array();
  if (!kr.given_clusters) {
    for (const auto c : kr.kmeans_cols) kvars.push_back(lin[c]);
  }
  kd["kmeans_variables"] = kvars;
  kd["categorical_columns_left_out"] = left_out;
  write_file_atomic(in.dir + "/klimeData.json", vennelcore::core::py_json_dumps(kd));

  // The forest's own predictions and LOCO.
  const framekit::NdArray FX = feature_matrix(frame, model.features, model.levels);
  const std::vector<double> drf = predict(model, FX);
  framekit::Frame preds({{"qiroframe_idx", framekit::Column::from_vector(idx)},
                         {"model_pred", framekit::Column::from_vector(kr.y)},
                         {"drf_pred", framekit::Column::from_vector(drf)}});
  write_csv_atomic(preds, in.dir + "/modelpredsFrame.csv");
  job.set_progress(0.6, "Leave-one-covariate-out");
  job.check_cancel();
  if (flag(in, "runLOCO")) {
    const TreeSet forest = tree_set(model);
    std::vector<framekit::Column> lcols = {framekit::Column::from_vector(idx)};
    std::vector<std::string> lnames = {"qiroframe_idx"};
    for (std::size_t j = 0; j < model.features.size(); ++j) {
      lcols.push_back(framekit::Column::from_vector(loco_column(forest, FX, j)));
      lnames.push_back(model.features[j]);
      job.check_cancel();
    }
    write_csv_atomic(framekit::Frame(lcols, lnames), in.dir + "/locoFrame.csv");
  }
  job.set_progress(0.8, "Surrogate decision tree");
  job.check_cancel();
  std::vector<std::optional<std::string>> paths(n);
  std::vector<double> leaf(n);
  for (std::size_t i = 0; i < n; ++i) paths[i] = tree_path(tree_dump, tree.features, tree.levels, tree_X, i, &leaf[i]);
  write_csv_atomic(framekit::Frame({{"qiroframe_idx", framekit::Column::from_vector(idx)},
                                    {"dt_path", framekit::Column::from_strings(paths)},
                                    {"dt_prediction", framekit::Column::from_vector(leaf)},
                                    {"model_pred", framekit::Column::from_vector(kr.y)}}),
                   in.dir + "/dtPathsFrame.csv");
  write_file_atomic(in.dir + "/dtSurrogate.json",
                    vennelcore::core::py_json_dumps(tree_nodes(tree_dump, tree.features, tree.levels)));

  // Partial dependence of the forest on its most important features, over
  // the first rows.
  job.set_progress(0.9, "Partial dependence");
  const std::size_t m = std::min(n, kPdpRows);
  nlohmann::ordered_json pdp = nlohmann::ordered_json::array();
  nlohmann::ordered_json pdp_cols = nlohmann::ordered_json::array();
  std::size_t done = 0;
  for (const auto& [name, gain] : model.importance) {
    if (done++ >= kPdpFeatures) break;
    const std::size_t j = static_cast<std::size_t>(std::find(model.features.begin(), model.features.end(), name) -
                                                   model.features.begin());
    std::vector<double> vals;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(FX.get(i, j))) vals.push_back(FX.get(i, j));
    }
    std::sort(vals.begin(), vals.end());
    vals.erase(std::unique(vals.begin(), vals.end()), vals.end());
    std::vector<double> grid;
    for (std::size_t g = 0; g < std::min(kPdpGrid, vals.size()); ++g) {
      grid.push_back(vals[vals.size() <= kPdpGrid ? g : g * (vals.size() - 1) / (kPdpGrid - 1)]);
    }
    std::vector<double> means, sds;
    std::vector<double> block(m * model.features.size());
    for (const double v : grid) {
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t c = 0; c < model.features.size(); ++c) block[i * model.features.size() + c] = FX.get(i, c);
        block[i * model.features.size() + j] = v;
      }
      const auto p = predict(model, framekit::NdArray::from_vector(block, m, model.features.size()));
      const double mean = std::accumulate(p.begin(), p.end(), 0.0) / static_cast<double>(m);
      double ss = 0;
      for (const double x : p) ss += (x - mean) * (x - mean);
      means.push_back(mean);
      sds.push_back(m > 1 ? std::sqrt(ss / static_cast<double>(m - 1)) : 0.0);
    }
    // A categorical feature's grid is of level codes; the file names the
    // levels, as the data holds them.
    nlohmann::ordered_json values = numbers(grid);
    if (const auto lv = model.levels.find(name); lv != model.levels.end()) {
      values = nlohmann::ordered_json::array();
      for (const double code : grid) values.push_back(lv->second.at(static_cast<std::size_t>(code)));
    }
    nlohmann::ordered_json entry;
    entry["columns"] = nlohmann::ordered_json::array(
        {{{"name", name}}, {{"name", "mean_response"}}, {{"name", "stddev_response"}}});
    entry["data"] = nlohmann::ordered_json::array({values, numbers(means), numbers(sds)});
    pdp.push_back(entry);
    pdp_cols.push_back(name);
    job.check_cancel();
  }
  // "cols" names the features in the order of their entries.
  nlohmann::ordered_json pdp_doc;
  pdp_doc["cols"] = pdp_cols;
  pdp_doc["partial_dependence_data"] = pdp;
  write_file_atomic(in.dir + "/pdp.json", vennelcore::core::py_json_dumps(pdp_doc));
  store.put(job.dest(), InterpretObj{in.dir});
}

}  // namespace interp_backend
