/*
 * Turns one interpretation request into a directory of CSV, JSON and ZIP files that explain a
 * model's predictions. run_interpretation reads the request's form, loads the model and frames
 * from the store, then runs its stages in order: linear surrogates per cluster, the forest's
 * predictions and per-feature effects, the surrogate tree's paths, and partial dependence. Later
 * stages reuse what earlier ones built, above all the class list, the row identifiers and the one
 * surrogate tree, so their order matters. The small helpers above it convert columns to numbers or
 * class labels and choose grid points. The result object is stored only after the last file is
 * written.
 */
#include "interp_backend/interpret.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framekit/base/temp_file.h"
#include "framekit/csv/csv_writer.h"
#include "interp_backend/class_forests.h"
#include "interp_backend/data.h"
#include "interp_backend/forest.h"
#include "interp_backend/klime.h"
#include "interp_backend/klime_inputs.h"
#include "interp_backend/klime_vexo.h"
#include "interp_backend/loco/forest_loco.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/zip_writer.h"

namespace interp_backend {

namespace fs = std::filesystem;
using vennelcore::interpretation::form_field;

namespace {

constexpr std::size_t kPdpRows = 1000;
// Limits numeric features only, since a categorical feature's grid takes every level code. It must
// stay above 1: pdp_grid divides by kPdpGrid - 1.
constexpr std::size_t kPdpGrid = 20;
constexpr std::size_t kPdpFeatures = 10;

// The fallback is used when form_field finds no value for the name. Callers that pass the result
// to std::stol, std::stoul or std::stod rely on it being numeric text, as those throw on anything
// else.
std::string field(const InterpretInputs& in, std::string_view name, std::string fallback = "") {
  return form_field(in.form, name).value_or(std::move(fallback));
}

// Only the exact text "true" counts: an absent field, "True" or "1" all read as false.
bool flag(const InterpretInputs& in, std::string_view name) {
  return field(in, name, "false") == "true";
}

// The returned reference points into a per-thread slot that the next call for the same T on that
// thread overwrites. Copy the result before asking for another object of that type, as
// run_interpretation does with its two frames. A missing key and an object of another type give
// the same ValueError.
template <class T>
const T& object_of(Store& store, const std::string& key, const char* what) {
  static thread_local std::optional<Object> held;
  held = store.find(key);
  if (!held || !std::holds_alternative<T>(*held)) throw vennelcore::ValueError(std::string("no ") + what + " " + key);
  return std::get<T>(*held);
}

// The CSV writer replaces its file atomically itself.
void write_csv_atomic(const framekit::Frame& f, const std::string& path) {
  framekit::CsvWriteOptions o;
  o.nthreads = 1;
  framekit::write_csv(f, path, o);
}

// Numbers pass through; a text column becomes each value's position among its levels, with NaN for
// a missing value. With levels "a", "b", "c" the value "b" gives 1.0. The binary search needs the
// levels in sorted order.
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

// A class that is a number by its shortest text ("2", "0.5").
std::string class_text(double v) {
  if (std::isnan(v)) return "";
  // The magnitude bound keeps the cast within long long's range. It also turns infinity away,
  // which equals its own floor: that goes to py_float_repr, while 2.0 gives "2".
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return vennelcore::core::py_float_repr(v);
}

// The partial dependence's grid over a feature's distinct values (sorted):
// a numeric feature's, thinned to kPdpGrid spread evenly among them; a
// categorical feature's level codes, every one, in the order of the numbers
// its levels name when they all name one (small integers the parse took as
// categories), else in the levels' text order.
std::vector<double> pdp_grid(const std::vector<double>& vals, const std::vector<std::string>* levels) {
  if (levels) {
    std::vector<std::pair<double, double>> by_number;  // (number, code)
    for (const double code : vals) {
      const auto n = number_in_text(levels->at(static_cast<std::size_t>(code)));
      // One level that names no number is enough to keep the codes in their given order.
      if (!n) return vals;
      by_number.emplace_back(*n, code);
    }
    // Levels in text order "10", "2", "9" have codes 0, 1, 2; sorted by number the grid is 1, 2,
    // 0. The sort is stable, so levels that name equal numbers stay in code order.
    std::stable_sort(by_number.begin(), by_number.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> grid;
    for (const auto& [n, code] : by_number) grid.push_back(code);
    return grid;
  }
  std::vector<double> grid;
  // Integer division spreads the picks and keeps both ends: with 100 values g = 0, 1, 2 and 19
  // take positions 0, 5, 10 and 99. A list of 20 values or fewer is taken whole, since the same
  // formula would repeat positions there.
  for (std::size_t g = 0; g < std::min(kPdpGrid, vals.size()); ++g)
    grid.push_back(vals[vals.size() <= kPdpGrid ? g : g * (vals.size() - 1) / (kPdpGrid - 1)]);
  return grid;
}

// "Leave-one-covariate-out over 172 columns: 1200 of 2389 rows".
std::string loco_message(std::size_t done, std::size_t rows, std::size_t columns) {
  return fmt::format("Leave-one-covariate-out over {} columns: {} of {} rows", columns, done, rows);
}

nlohmann::ordered_json numbers(const std::vector<double>& v) {
  // Starting from an explicit array makes an empty vector come out as [] and not as null.
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const double x : v) a.push_back(x);
  return a;
}

}  // namespace

// Members are added in the order given, so identical bytes also need the same order of members.
void write_archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  vennelcore::storage::ZipWriter zip(path);
  // The same members give the same bytes: every entry of the fixed ZIP epoch time.
  const vennelcore::storage::ZipMemberAttributes fixed_time{.mtime = 0};
  for (const auto& [name, data] : members) zip.add_bytes(name, data, fixed_time);
  zip.close();
}

// write_whole_target reports failure as an errno value, not by throwing; it becomes an OSError
// here so that the job stops instead of going on without the file.
void write_file_atomic(const std::string& path, const std::string& text) {
  if (const int err = framekit::write_whole_target(path, text, framekit::default_file_mode()); err != 0)
    throw vennelcore::OSError("cannot write " + path + ": " + std::strerror(err));
}

// Needs a "model_pred" column in both the training frame and the frame being explained. Bad input
// and failures leave by exception, and files written before that are not removed here, so a
// directory with some results does not mean a finished job. Only the store entry made by the last
// statement marks completion.
void run_interpretation(Store& store, Job& job, const InterpretInputs& in) {
  job.check_cancel();
  const ModelObj model = object_of<ModelObj>(store, field(in, "model_id"), "model");
  const FrameObj train = object_of<FrameObj>(store, field(in, "frame_id"), "frame");
  const std::string full_key = field(in, "fullframe_id");
  // The rows explained are those of the full frame when one is named, else the training rows. The
  // surrogate tree and the class forests are still fitted on the training frame; the linear models
  // are fitted on these rows. The copy also keeps alive the frame that the reference below is
  // bound to.
  const FrameObj rows_obj = full_key.empty() ? train : object_of<FrameObj>(store, full_key, "frame");
  const framekit::Frame& frame = rows_obj.frame;
  const std::size_t n = frame.nrows();
  const long nfolds = std::stol(field(in, "klimeNfolds", "0"));
  // A fold count of 0, the default, turns this check off; 5 folds over 4 rows throw.
  if (nfolds > 0 && static_cast<long>(n) < nfolds) {
    throw vennelcore::ValueError("Not enough data to create " + std::to_string(nfolds) + " folds from " +
                                 std::to_string(n) + " rows");
  }
  const bool multinomial = flag(in, "isMultinomial");
  const std::string response = field(in, "response_variable");
  job.set_progress(0.05, "Preparing K-LIME inputs");
  job.check_cancel();

  // The linear models' inputs: the forest's numeric features; its
  // categorical ones whose levels are all numbers (small integers the parse
  // took as categories) by those numbers; other categorical ones as one
  // indicator column per level (a missing or unlisted level: all 0).
  // Missing numbers are filled with the column mean.
  const LinearInputs li = linear_inputs(frame, model.features, model.levels);
  const DenseRows& X = li.X;
  const std::vector<std::string>& lin = li.columns;
  KlimeRequest kr;
  // The request holds only a pointer to the matrix, so li must outlive the fits below.
  kr.X = &X;
  // Text predictions become level codes here. A multinomial job does not fit these numbers: it
  // passes its own responses per class further down.
  kr.y = codes_of(frame.column("model_pred"));
  // The linear models weigh each row's error by its weight.
  if (const std::string weight_col = field(in, "weightCol"); !weight_col.empty()) {
    if (!frame.has_column(weight_col)) throw vennelcore::ValueError("no weight column " + weight_col);
    kr.weights = numeric_values(frame.column(weight_col));
    for (const double v : *kr.weights) {
      // The negated comparison also catches NaN, which v < 0 would let through. A weight of 0 is
      // accepted and takes the row out of the fit's sums.
      if (!(v >= 0)) throw vennelcore::ValueError("the weight column " + weight_col + " holds a negative or missing weight");
    }
  }
  kr.nthreads = in.nthreads;
  // The fit calls this from its worker threads but under a lock, so calls never overlap. It maps
  // the count to the span from 0.1 to 0.4: 3 of 6 tried gives 0.25. With clusters given in advance
  // no counts are tried, and it is not called.
  kr.counts_tried = [&job](std::size_t tried, std::size_t of) {
    job.set_progress(0.1 + 0.3 * static_cast<double>(tried) / static_cast<double>(std::max<std::size_t>(of, 1)),
                     fmt::format("K-LIME: {} of {} cluster counts tried", tried, of));
  };
  kr.lambda = std::stod(field(in, "klime_lambda", "1e-06"));
  // The share of the penalty that is L1. At the default of 0 elastic_net solves the equations
  // directly; with both this and lambda above 0 it iterates by coordinate descent.
  kr.l1_ratio = std::stod(field(in, "klime_alpha", "0.0"));
  const std::size_t max_vars = std::stoul(field(in, "max_features_cluster", "6"));
  const bool all_cols = flag(in, "use_all_columns_klime_kmeans");
  // Picks the columns k-means runs on, in the order model.importance lists the features.
  // Categorical features are skipped without using up the limit, so with a limit of 2 and the
  // order numeric, categorical, numeric, both numeric ones are taken. If none is picked, the fit
  // settles for one cluster.
  for (const auto& [name, gain] : model.importance) {
    // This name hides the request parameter inside the loop, which is why the limit and the flag
    // are read before it.
    const auto in = std::find_if(li.inputs.begin(), li.inputs.end(),
                                 [&](const LinearInput& x) { return x.name == name && x.levels.empty(); });
    if (in == li.inputs.end()) continue;
    if (!all_cols && kr.kmeans_cols.size() >= max_vars) break;
    kr.kmeans_cols.push_back(in->first);
  }
  const std::string cluster_col = field(in, "clusterCol");
  const std::string method = field(in, "lime_method", "k-LIME");
  // The surrogate tree learns the model's prediction, not the real response. It shares the model's
  // features and levels, so category codes mean the same in both.
  ModelObj tree{.frame_key = model.frame_key, .response = "model_pred", .features = model.features,
                .levels = model.levels, .estimator = nullptr, .importance = {}};
  ForestParams tree_params;
  tree_params.nthreads = in.nthreads;
  fit_tree(tree, train.frame, std::stol(field(in, "dt_tree_depth", "3")), tree_params);
  job.set_progress(0.1, "K-LIME: fitting the linear models");
  job.check_cancel();
  // This one tree serves twice: its leaves are the LIME-SUP clusters, and the same paths are
  // written to dtPathsFrame.csv later. That is why it is fitted before the linear models.
  const TreeSet tree_dump = tree_set(tree);
  const framekit::NdArray tree_X = feature_matrix(frame, tree.features, tree.levels);
  // A cluster column wins over lime_method, whose value is then not even checked for being known.
  if (!cluster_col.empty()) {
    const auto& c = frame.column(cluster_col);
    std::vector<std::string> levels = top_levels(c, c.nrows());
    // Rows of a missing level form a cluster of their own, after the levels'.
    const auto missing = static_cast<std::int32_t>(levels.size());
    std::vector<std::int32_t> labels(n, missing);
    bool any_missing = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!c.is_na(i)) {
        labels[i] = static_cast<std::int32_t>(std::lower_bound(levels.begin(), levels.end(), c.str(i)) - levels.begin());
      } else {
        any_missing = true;
      }
    }
    // The extra name is added only when some row uses its label. The fit takes the cluster count
    // from the largest label plus one, and the names have to match that count: with levels "a" and
    // "b" and a missing row, labels run from 0 to 2 and there are three names.
    if (any_missing) levels.emplace_back(kMissingLevelCluster);
    kr.given_clusters = labels;
    kr.given_names = levels;
  } else if (method == "LIME-SUP") {
    std::map<std::string, std::int32_t> leaf_ids;
    std::vector<std::int32_t> labels(n);
    for (std::size_t i = 0; i < n; ++i) {
      double v = 0;
      const std::string path = tree_path(tree_dump, tree.features, tree.levels, tree_X, i, &v);
      // A new path gets the next free number and a known one keeps its own, so paths A, B, A give
      // labels 0, 1, 0. The loop after this one inverts the map, which is sorted by path, to list
      // the names by number.
      labels[i] = leaf_ids.emplace(path, static_cast<std::int32_t>(leaf_ids.size())).first->second;
    }
    std::vector<std::string> names(leaf_ids.size());
    for (const auto& [p, id] : leaf_ids) names[static_cast<std::size_t>(id)] = p;
    kr.given_clusters = labels;
    kr.given_names = names;
  } else if (method != "k-LIME") {
    throw vennelcore::ValueError("unknown lime_method " + method);
  }
  // A multinomial model's prediction is its class: each class gets a
  // surrogate of the indicator that the model predicts it (a linear model of
  // the chance of that class), all on the same clusters. A row's reason codes
  // are those of its predicted class's surrogate.
  const auto& pred_col = frame.column("model_pred");
  std::vector<std::string> classes;
  // A row with no prediction keeps class 0 here, so its reason codes come from the first class's
  // surrogate, while it counts as 0 in every class's indicator.
  std::vector<std::int32_t> predicted(n, 0);
  std::vector<std::optional<std::string>> pred_text(n);
  std::vector<KlimeResult> ks;
  if (multinomial) {
    for (std::size_t i = 0; i < n; ++i) {
      if (pred_col.is_na(i)) continue;
      pred_text[i] = pred_col.ltype() == framekit::LType::str ? std::string(pred_col.str(i))
                                                              : class_text(numeric_values(pred_col)[i]);
      classes.push_back(*pred_text[i]);
    }
    std::sort(classes.begin(), classes.end());
    // Sorting and removing duplicates fixes the class order for the rest of the job: ks, ys, the
    // votes and the output columns are all indexed by it. The order is that of text, so "10" comes
    // before "2".
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    std::vector<std::vector<double>> ys(classes.size(), std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
      if (!pred_text[i]) continue;
      predicted[i] = static_cast<std::int32_t>(
          std::lower_bound(classes.begin(), classes.end(), *pred_text[i]) - classes.begin());
      // Predictions "a", "c", "a" give the classes "a" and "c" and the indicators 1, 0, 1 and 0,
      // 1, 0. If no row has a prediction, there are no responses and the fit throws, so code below
      // can count on at least one class.
      ys[static_cast<std::size_t>(predicted[i])][i] = 1.0;
    }
    ks = fit_klime_responses(kr, ys);
  } else {
    ks.push_back(fit_klime(kr));
  }
  // Labels, names and centers are the same in every class's result, so the first can stand for all
  // of them. This is a reference into ks, which must not grow or shrink from here on.
  const KlimeResult& k = ks.front();
  // The models as a scoring pipeline, when they can be one.
  if (!multinomial) {
    // LIME-SUP's clusters are the surrogate tree's leaves, each named by its
    // path: the pipeline takes a row's path as an input of its own.
    const bool tree_clusters = cluster_col.empty() && method == "LIME-SUP";
    const KlimeVexoSpec vs{.inputs = li.inputs,
                           .columns = lin,
                           .fills = li.fills,
                           .klime = &k,
                           .cluster_col = tree_clusters         ? std::optional<std::string>(kTreePathColumn)
                                          : cluster_col.empty() ? std::nullopt
                                                                : std::optional<std::string>(cluster_col),
                           .tree_path_clusters = tree_clusters};
    // A refusal is no error: the job goes on and klime_vexo.zip is just not written.
    if (!klime_vexo_refusal(vs)) {
      write_klime_vexo(in.dir + "/klime_vexo.zip", vs);
    }
  }
  job.set_progress(0.4, "Writing K-LIME results");
  job.check_cancel();

  // Reason codes: per input its coefficients times its values, and the
  // intercept, so that a row's codes add up to its K-LIME prediction.
  const std::size_t P = li.inputs.size();
  const auto codes_of_class = [&](const KlimeResult& kc, std::size_t i, std::vector<std::vector<double>>& rc,
                                  std::vector<double>& pred) {
    // A cluster too small for a fit of its own holds a copy of the global model, so every label
    // finds a model here.
    const LinearFit& m = kc.models[static_cast<std::size_t>(kc.cluster[i])];
    const std::vector<double> codes = input_codes(li, m, i);
    // With an intercept of 0.2 and codes of 0.5 and -0.1 the prediction is 0.6. It is summed from
    // the very codes that are written out, so the two agree.
    double p = m.intercept;
    for (std::size_t j = 0; j < P; ++j) {
      rc[j][i] = codes[j];
      p += codes[j];
    }
    rc[P][i] = m.intercept;
    pred[i] = p;
  };
  // Laid out by column, then row, as each inner vector becomes one CSV column; the extra last one
  // is the intercept.
  std::vector<std::vector<double>> rc(P + 1, std::vector<double>(n));
  std::vector<double> predict_klime(n), cluster(n);
  for (std::size_t i = 0; i < n; ++i) {
    codes_of_class(ks[static_cast<std::size_t>(predicted[i])], i, rc, predict_klime);
    cluster[i] = k.cluster[i];
  }
  const bool has_actual = frame.has_column(response);
  // Without the response column the actual values are written as missing, and the column itself
  // stays in the files.
  const auto actual = has_actual ? codes_of(frame.column(response)) : std::vector<double>(n, std::nan(""));
  // Each row's position in the training data: a sampled frame carries it as
  // its identifier column "qiroframe_idx"; otherwise the row's own position.
  std::vector<int64_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0);
  const bool sampled = frame.has_column("qiroframe_idx");
  if (sampled) {
    const std::vector<double> at = numeric_values(frame.column("qiroframe_idx"));
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<int64_t>(at[i]);
  }
  // A multinomial model's prediction and actual class as their labels.
  const auto class_column = [&](const std::string& name, const std::vector<double>& numbers) {
    if (!multinomial) return framekit::Column::from_vector(numbers);
    if (name == "model_pred") return framekit::Column::from_strings(pred_text);
    std::vector<std::optional<std::string>> t(n);
    if (has_actual) {
      const auto& c = frame.column(response);
      const auto v = numeric_values(c);
      for (std::size_t i = 0; i < n; ++i) {
        if (!c.is_na(i)) t[i] = c.ltype() == framekit::LType::str ? std::string(c.str(i)) : class_text(v[i]);
      }
    }
    return framekit::Column::from_strings(t);
  };
  const framekit::Column model_pred_col = class_column("model_pred", kr.y);
  const framekit::Column actual_col = class_column(response, actual);
  std::vector<framekit::Column> kcols;
  std::vector<std::string> knames;
  for (std::size_t j = 0; j <= P; ++j) {
    kcols.push_back(framekit::Column::from_vector(rc[j]));
    knames.push_back("rc_" + (j < P ? li.inputs[j].name : std::string("Intercept")));
  }
  const std::vector<std::pair<std::string, framekit::Column>> tail = {
      {"cluster_klime", framekit::Column::from_vector(std::vector<int64_t>(cluster.begin(), cluster.end()))},
      {"predict_klime", framekit::Column::from_vector(predict_klime)},
      {"model_pred", model_pred_col},
      {"pred_actual", actual_col}};
  for (const auto& [name, col] : tail) {
    kcols.push_back(col);
    knames.push_back(name);
  }
  const framekit::Frame klime_frame(kcols, knames);
  // The aggregated file always leads with the row identifier. klimeFrame.csv gets it, as its last
  // column, only for a sample; elsewhere the line's position already says which row it is.
  framekit::Frame agg({{"qiroframe_idx", framekit::Column::from_vector(idx)}});
  agg.cbind_inplace({klime_frame});
  const framekit::Frame idx_frame({{"qiroframe_idx", framekit::Column::from_vector(idx)}});
  if (sampled) {
    // Rows of a sample are looked up by their training position.
    framekit::Frame stored = klime_frame;
    stored.cbind_inplace({idx_frame});
    write_csv_atomic(stored, in.dir + "/klimeFrame.csv");
  } else {
    write_csv_atomic(klime_frame, in.dir + "/klimeFrame.csv");
  }
  write_csv_atomic(agg, in.dir + "/aggregatedFrame.csv");

  nlohmann::ordered_json kd;
  kd["isMultinomial"] = multinomial;
  // These names pair by position with global_coeff. They are one per linear column, so a
  // categorical input can appear several times here although it has a single rc_ column in the
  // CSV.
  nlohmann::ordered_json parms = nlohmann::ordered_json::array();
  for (const auto& f : lin) parms.push_back(f);
  parms.push_back("Intercept");
  kd["global_parms"] = parms;
  // One class's models: the global coefficients (one per column of the
  // linear models, then the intercept) and each cluster's fit.
  const auto models_json = [](const KlimeResult& kc, nlohmann::ordered_json& into) {
    std::vector<double> gcoef = kc.global.coef;
    gcoef.push_back(kc.global.intercept);
    into["global_coeff"] = numbers(gcoef);
    into["global_r2"] = kc.global.r2;
    into["global_rmse"] = kc.global.rmse;
    std::vector<double> rmse, r2;
    // Both lists follow the cluster numbers, and so line up with clusterNames.
    for (const auto& m : kc.models) {
      rmse.push_back(m.rmse);
      r2.push_back(m.r2);
    }
    into["cluster_rmse_train"] = numbers(rmse);
    into["cluster_r2s_train"] = numbers(r2);
  };
  if (multinomial) {
    kd["classes"] = classes;
    nlohmann::ordered_json per_class = nlohmann::ordered_json::array();
    for (std::size_t c = 0; c < classes.size(); ++c) {
      nlohmann::ordered_json one;
      one["class"] = classes[c];
      models_json(ks[c], one);
      per_class.push_back(one);
    }
    kd["class_models"] = per_class;
  } else {
    models_json(k, kd);
  }
  kd["clusterNames"] = k.cluster_names;
  nlohmann::ordered_json centers = nlohmann::ordered_json::array();
  // Centers are in the columns' original units, each in the order of kmeans_variables. Clusters
  // that were given have no centers, and the list is then empty.
  for (const auto& c : k.centers) centers.push_back(numbers(c));
  kd["kmeans_centers"] = centers;
  nlohmann::ordered_json kvars = nlohmann::ordered_json::array();
  // The k-means columns are picked even when clusters are given, so this test keeps unused ones
  // out of the file.
  if (!kr.given_clusters) {
    for (const auto c : kr.kmeans_cols) kvars.push_back(lin[c]);
  }
  kd["kmeans_variables"] = kvars;
  write_file_atomic(in.dir + "/klimeData.json", vennelcore::core::py_json_dumps(kd));

  // The forest's own predictions and LOCO. A multinomial model's are of its
  // class forests: the forest's class, and LOCO summed over the classes.
  const framekit::NdArray FX = feature_matrix(frame, model.features, model.levels);
  std::optional<ClassForests> class_forests;
  std::vector<std::vector<double>> chances;
  if (multinomial) {
    const auto& train_pred = train.frame.column("model_pred");
    const std::vector<double> train_numbers = numeric_values(train_pred);
    // The classes come from the explained rows, which may be another frame than the training one.
    // A training row whose class is not among them, or is missing, stays at -1.
    std::vector<std::int32_t> row_class(train.frame.nrows(), -1);
    for (std::size_t i = 0; i < row_class.size(); ++i) {
      if (train_pred.is_na(i)) continue;
      const std::string t = train_pred.ltype() == framekit::LType::str ? std::string(train_pred.str(i))
                                                                       : class_text(train_numbers[i]);
      const auto at = std::lower_bound(classes.begin(), classes.end(), t);
      // lower_bound gives the insertion point, not a match: for "b" among "a" and "c" it points at
      // "c". The equality test keeps such a row from being counted under its neighbour.
      if (at != classes.end() && *at == t) row_class[i] = static_cast<std::int32_t>(at - classes.begin());
    }
    std::vector<double> train_weights;
    // Only the explained frame was checked for this column above. If the training frame lacks it,
    // the weights stay empty.
    if (const std::string weight_col = field(in, "weightCol");
        !weight_col.empty() && train.frame.has_column(weight_col))
      train_weights = numeric_values(train.frame.column(weight_col));
    job.set_progress(0.45, "Surrogate forests of the " + std::to_string(classes.size()) + " classes");
    job.check_cancel();
    ForestParams fp;
    fp.nthreads = in.nthreads;
    class_forests = fit_class_forests(model, train.frame, classes, row_class, train_weights, fp);
    chances = class_chances(*class_forests, FX);
    // Rows the job did not see get their LOCO from these forests too.
    write_class_forests(in.dir + "/drf_classes_vexo.zip", *class_forests);
  }
  framekit::Frame preds(
      {{"qiroframe_idx", framekit::Column::from_vector(idx)},
       {"model_pred", multinomial ? model_pred_col : framekit::Column::from_vector(kr.y)},
       {"drf_pred", multinomial ? framekit::Column::from_strings(forest_classes(*class_forests, chances))
                                : framekit::Column::from_vector(predict(model, FX))}});
  write_csv_atomic(preds, in.dir + "/modelpredsFrame.csv");
  job.check_cancel();
  if (flag(in, "runLOCO")) {
    job.set_progress(0.6, loco_message(0, n, model.features.size()));
    std::vector<framekit::Column> lcols = {framekit::Column::from_vector(idx)};
    std::vector<std::string> lnames = {"qiroframe_idx"};
    // The step's share of the job, 0.6 to 0.8, by rows done.
    const LocoRowsDone rows_done = [&](std::size_t done) {
      job.check_cancel();
      job.set_progress(0.6 + 0.2 * static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(n, 1)),
                       loco_message(done, n, model.features.size()));
    };
    const auto columns = class_forests ? class_loco_columns(class_forests->trees, FX, in.nthreads, rows_done)
                                       : loco_columns(tree_set(model), FX, in.nthreads, rows_done);
    for (std::size_t j = 0; j < model.features.size(); ++j) {
      // The result holds one column per feature in the order of model.features, which is what
      // pairs values with names here.
      lcols.push_back(framekit::Column::from_vector(columns[j]));
      lnames.push_back(model.features[j]);
    }
    write_csv_atomic(framekit::Frame(lcols, lnames), in.dir + "/locoFrame.csv");
  }
  job.set_progress(0.8, "Surrogate decision tree");
  job.check_cancel();
  std::vector<std::optional<std::string>> paths(n);
  std::vector<double> leaf(n);
  std::vector<std::int64_t> leaf_node(n);
  for (std::size_t i = 0; i < n; ++i)
    paths[i] = tree_path(tree_dump, tree.features, tree.levels, tree_X, i, &leaf[i], &leaf_node[i]);
  // A multinomial model's leaves predict a class: the one the model predicts
  // most often among the leaf's rows.
  std::map<std::int64_t, std::string> leaf_classes;
  std::vector<std::optional<std::string>> leaf_class(n);
  if (multinomial) {
    std::map<std::int64_t, std::vector<std::size_t>> votes;
    for (std::size_t i = 0; i < n; ++i) {
      auto& v = votes[leaf_node[i]];
      // Sizing comes before the test for a missing prediction, so that even a leaf with no votes
      // has a full row of zeros for max_element to search. After a leaf's first row it changes
      // nothing.
      v.resize(classes.size(), 0);
      if (pred_text[i]) ++v[static_cast<std::size_t>(predicted[i])];
    }
    // max_element returns the first of equal counts, so a tie goes to the class earlier in text
    // order: votes of 3, 5, 5 pick the second class. Only leaves that some row reached get an
    // entry.
    for (const auto& [node, v] : votes)
      leaf_classes[node] = classes[static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin())];
    for (std::size_t i = 0; i < n; ++i) leaf_class[i] = leaf_classes.at(leaf_node[i]);
  }
  write_csv_atomic(framekit::Frame({{"qiroframe_idx", framekit::Column::from_vector(idx)},
                                    {"dt_path", framekit::Column::from_strings(paths)},
                                    {"dt_prediction", multinomial ? framekit::Column::from_strings(leaf_class)
                                                                  : framekit::Column::from_vector(leaf)},
                                    {"model_pred", multinomial ? model_pred_col : framekit::Column::from_vector(kr.y)}}),
                   in.dir + "/dtPathsFrame.csv");
  write_file_atomic(in.dir + "/dtSurrogate.json",
                    vennelcore::core::py_json_dumps(tree_nodes(tree_dump, tree.features, tree.levels,
                                                               multinomial ? &leaf_classes : nullptr)));

  // Partial dependence of the forest on its most important features, over
  // the first rows.
  job.set_progress(0.9, "Partial dependence");
  // Caps the rows averaged over. The grid still comes from the values of all rows, so it can hold
  // values that none of these rows has. There is at least one row, as the K-LIME fit throws on an
  // empty frame.
  const std::size_t m = std::min(n, kPdpRows);
  nlohmann::ordered_json pdp = nlohmann::ordered_json::array();
  nlohmann::ordered_json pdp_cols = nlohmann::ordered_json::array();
  std::size_t done = 0;
  for (const auto& [name, gain] : class_forests ? class_forests->importance : model.importance) {
    if (done++ >= kPdpFeatures) break;
    // The index is used without a check, so every name in the importance list has to be one of
    // model.features.
    const std::size_t j = static_cast<std::size_t>(std::find(model.features.begin(), model.features.end(), name) -
                                                   model.features.begin());
    std::vector<double> vals;
    for (std::size_t i = 0; i < n; ++i) {
      // Missing values would break the ordering that sort needs, and they have no place on the
      // grid. A feature with no values at all gets an empty grid and empty result lists.
      if (!std::isnan(FX.get(i, j))) vals.push_back(FX.get(i, j));
    }
    std::sort(vals.begin(), vals.end());
    vals.erase(std::unique(vals.begin(), vals.end()), vals.end());
    const auto lv = model.levels.find(name);
    const std::vector<double> grid = pdp_grid(vals, lv == model.levels.end() ? nullptr : &lv->second);
    // One response, or a multinomial model's chance of each class.
    const std::size_t R = class_forests ? classes.size() : 1;
    std::vector<std::vector<double>> means(R), sds(R);
    std::vector<double> block(m * model.features.size());
    for (const double v : grid) {
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t c = 0; c < model.features.size(); ++c) block[i * model.features.size() + c] = FX.get(i, c);
        // The block holds the rows with their real values, and only this feature is set to the
        // grid value. It is refilled for each grid value, then predicted in one go.
        block[i * model.features.size() + j] = v;
      }
      const framekit::NdArray B = framekit::NdArray::from_vector(block, m, model.features.size());
      const std::vector<std::vector<double>> ps = class_forests ? class_chances(*class_forests, B)
                                                                : std::vector<std::vector<double>>{predict(model, B)};
      for (std::size_t r = 0; r < R; ++r) {
        const auto& p = ps[r];
        const double mean = std::accumulate(p.begin(), p.end(), 0.0) / static_cast<double>(m);
        double ss = 0;
        for (const double x : p) ss += (x - mean) * (x - mean);
        means[r].push_back(mean);
        // The sample deviation divides by m - 1, hence 0 for a single row. Predictions 1, 2, 3
        // have mean 2 and squared deviations summing to 2, which gives a deviation of 1.
        sds[r].push_back(m > 1 ? std::sqrt(ss / static_cast<double>(m - 1)) : 0.0);
      }
    }
    // A categorical feature's grid is of level codes; the file names the
    // levels, as the data holds them.
    nlohmann::ordered_json values = numbers(grid);
    if (lv != model.levels.end()) {
      values = nlohmann::ordered_json::array();
      for (const double code : grid) values.push_back(lv->second.at(static_cast<std::size_t>(code)));
    }
    // A multinomial model's responses are named by class:
    // "mean_response.<class>", "stddev_response.<class>".
    nlohmann::ordered_json entry;
    // Names and data run in parallel: the grid first, then a mean and a deviation per response.
    // Two classes therefore give five columns.
    nlohmann::ordered_json columns = nlohmann::ordered_json::array({{{"name", name}}});
    nlohmann::ordered_json data = nlohmann::ordered_json::array({values});
    for (std::size_t r = 0; r < R; ++r) {
      const std::string suffix = class_forests ? "." + classes[r] : std::string();
      columns.push_back({{"name", "mean_response" + suffix}});
      columns.push_back({{"name", "stddev_response" + suffix}});
      data.push_back(numbers(means[r]));
      data.push_back(numbers(sds[r]));
    }
    entry["columns"] = columns;
    entry["data"] = data;
    pdp.push_back(entry);
    pdp_cols.push_back(name);
    job.check_cancel();
  }
  // "cols" names the features in the order of their entries.
  nlohmann::ordered_json pdp_doc;
  pdp_doc["cols"] = pdp_cols;
  pdp_doc["partial_dependence_data"] = pdp;
  write_file_atomic(in.dir + "/pdp.json", vennelcore::core::py_json_dumps(pdp_doc));
  // Comes last so that the store never points to a directory whose files are still being written
  // by this job.
  store.put(job.dest(), InterpretObj{in.dir});
}

}  // namespace interp_backend
