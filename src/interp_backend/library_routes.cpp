// The routes the interpretation library's client uses: frames uploaded as
// CSV, bound, selected and downloaded; the K-LIME estimator trained as a job,
// its predictions, its saved models; and leave-one-covariate-out as a job.
// K-LIME and the forest's predictions are the ones the interpretation job
// uses (klime.h, forest.h).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include <nlohmann/json.hpp>

#include "framekit/csv/csv_writer.h"
#include "interp_backend/data.h"
#include "interp_backend/forest.h"
#include "interp_backend/interpret.h"
#include "interp_backend/klime.h"
#include "interp_backend/loco/features.h"
#include "interp_backend/route_context.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

namespace interp_backend {

namespace fs = std::filesystem;
using vennelcore::core::parse_py_json;

namespace {

// The K-LIME estimator's defaults when a request leaves a field out.
constexpr const char* kDefaultMaxK = "20";
// The defaults are text because they stand in for a request field and go through the same
// std::stoi, std::stoul or std::stod call in train_klime as a value that was sent.
constexpr const char* kDefaultMinClusterSize = "20";
constexpr const char* kDefaultGlmAlpha = "0.5";
// The elastic nets' overall penalty (the interpretation job's default).
constexpr double kKlimeLambda = 1e-6;

// Reads a field holding a JSON list of names, in the order sent. An absent or empty field gives an
// empty list, so a caller that needs names checks the count itself, as cbind does. Anything but a
// list of strings is refused with 400.
std::vector<std::string> names_field(const Request& r, std::string_view name) {
  std::vector<std::string> out;
  const std::string text = r.get(name);
  if (text.empty()) return out;
  const Value v = parse_py_json(text);
  if (!v.is_sequence()) throw HttpError{400, std::string(name) + " is not a list: " + text};
  for (const auto& item : v.as_sequence()) {
    if (!item.is_string()) throw HttpError{400, std::string(name) + " holds a value that is not a name: " + text};
    out.push_back(item.as_string());
  }
  return out;
}

// Reads names()[j] and types[j] side by side, so a FrameObj must hold one type per column, in
// column order. cbind and select_columns keep to this by pushing a column, its name and its type
// together.
Value frame_answer(const std::string& key, const FrameObj& f) {
  List columns;
  for (std::size_t j = 0; j < f.frame.ncols(); ++j) {
    columns.push_back(Value::dict({{Value("label"), Value(f.frame.names()[j])}, {Value("type"), Value(f.types[j])}}));
  }
  return Value::dict({{Value("frame_id"), name_of(key)},
                      {Value("rows"), Value(static_cast<std::int64_t>(f.frame.nrows()))},
                      {Value("columns"), Value::list(std::move(columns))}});
}

std::string destination(Context& c, const Request& r, const std::string& prefix) {
  const std::string d = r.get("destination_frame");
  return d.empty() ? c.store.new_key(prefix) : d;
}

Value post_frame(Context& c, Request& r) {
  // The table is the body (text/csv, in the file it was written to);
  // "text_columns" (a JSON list) names the uploader's text columns.
  const auto texts = names_field(r, "text_columns");
  FrameObj f = r.body_file.empty() ? parse_text(r.body, texts) : parse_upload(r.body_file, texts);
  const std::string key = destination(c, r, "upload");
  // The answer is built before the put, which moves the frame out of f. The other routes that
  // store a frame and describe it keep the same order.
  Value out = frame_answer(key, f);
  c.store.put(key, std::move(f));
  return out;
}

Value cbind(Context& c, Request& r) {
  const auto keys = names_field(r, "frames");
  if (keys.size() != 2) throw HttpError{400, "cbind takes two frames"};
  const FrameObj a = c.frame(keys[0]);
  const FrameObj b = c.frame(keys[1]);
  if (a.frame.nrows() != b.frame.nrows()) {
    throw HttpError{400, "cannot bind frames of " + std::to_string(a.frame.nrows()) + " and " +
                             std::to_string(b.frame.nrows()) + " rows"};
  }
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  FrameObj out;
  for (const FrameObj* f : {&a, &b}) {
    for (std::size_t j = 0; j < f->frame.ncols(); ++j) {
      cols.push_back(f->frame.column(static_cast<int64_t>(j)));
      names.push_back(f->frame.names()[j]);
      out.types.push_back(f->types[j]);
    }
  }
  out.frame = framekit::Frame(std::move(cols), names);
  const std::string key = destination(c, r, "cbind");
  Value answer = frame_answer(key, out);
  c.store.put(key, std::move(out));
  return answer;
}

Value select_columns(Context& c, Request& r) {
  const FrameObj f = c.frame(r.need("frame"));
  FrameObj out;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  // Columns come out in the order the request lists them, not in the source frame's order, and
  // each keeps the type it had there.
  for (const auto& name : names_field(r, "columns")) {
    const auto pos = f.frame.find_column(name);
    if (!pos) throw HttpError{404, "no column " + name + " in " + r.need("frame")};
    cols.push_back(f.frame.column(static_cast<int64_t>(*pos)));
    names.push_back(name);
    out.types.push_back(f.types[*pos]);
  }
  out.frame = framekit::Frame(std::move(cols), names);
  const std::string key = destination(c, r, "select");
  Value answer = frame_answer(key, out);
  c.store.put(key, std::move(out));
  return answer;
}

Value download(Context& c, Request& r) {
  const FrameObj f = c.frame(r.need("frame_id"));
  framekit::CsvWriteOptions o;
  o.nthreads = 1;
  return Value::dict({{Value("csv"), Value(framekit::to_csv_string(f.frame, o))}});
}

// --- K-LIME --------------------------------------------------------------

// The linear models' inputs of `frame`: the model's features, missing values
// filled with the training means.
DenseRows klime_inputs(const KlimeModelObj& m, const framekit::Frame& frame) {
  // X.v is row-major: value (i, j) sits at i * cols + j, so with 3 features row 2's second value
  // is at 2 * 3 + 1 = 7. klime_clusters relies on this when it passes a pointer to a row's first
  // value.
  DenseRows X{frame.nrows(), m.features.size(), std::vector<double>(frame.nrows() * m.features.size())};
  for (std::size_t j = 0; j < m.features.size(); ++j) {
    if (!frame.has_column(m.features[j])) throw HttpError{400, "the frame has no column " + m.features[j]};
    // numeric_values gives NaN for a missing cell and for a whole text column, so a feature that
    // arrives as text takes the training mean in each row instead of being refused. m.fill must be
    // set before this call, in the order of m.features.
    const auto v = numeric_values(frame.column(m.features[j]));
    for (std::size_t i = 0; i < X.rows; ++i) X.v[i * X.cols + j] = std::isnan(v[i]) ? m.fill[j] : v[i];
  }
  return X;
}

// Text of a cluster column's values (numbers in their text form).
framekit::Column cluster_text(const framekit::Column& c) {
  if (c.ltype() == framekit::LType::str) return c;
  return c.cast(framekit::SType::str32, framekit::CastMode::strict);
}

// Each row's cluster; -1 for a level the training never saw (the global
// model answers for it).
std::vector<std::int32_t> klime_clusters(const KlimeModelObj& m, const framekit::Frame& frame, const DenseRows& X) {
  std::vector<std::int32_t> out(X.rows, 0);
  if (!m.cluster_column.empty()) {
    if (!frame.has_column(m.cluster_column)) throw HttpError{400, "the frame has no column " + m.cluster_column};
    const framekit::Column c = cluster_text(frame.column(m.cluster_column));
    const auto& levels = m.fit.cluster_names;
    for (std::size_t i = 0; i < X.rows; ++i) {
      out[i] = -1;
      if (c.is_na(i)) continue;
      // The search needs sorted levels and returns an insertion point, not a match, hence the
      // equality test: with levels {"a", "c"}, "b" lands on position 1, is not "c" and stays -1,
      // while "c" gets 1.
      const auto pos = std::lower_bound(levels.begin(), levels.end(), c.str(i));
      if (pos != levels.end() && *pos == c.str(i)) out[i] = static_cast<std::int32_t>(pos - levels.begin());
    }
    return out;
  }
  for (std::size_t i = 0; i < X.rows; ++i) out[i] = nearest_cluster(m.fit, X.v.data() + i * X.cols);
  return out;
}

// A negative cluster selects the global model; any other must be a valid index into fit.models,
// which is not checked here. The reference points into m, so m has to outlive its use.
const LinearFit& cluster_model(const KlimeModelObj& m, std::int32_t cluster) {
  return cluster < 0 ? m.fit.global : m.fit.models[static_cast<std::size_t>(cluster)];
}

// K-LIME's prediction of each row of `frame`.
std::vector<double> klime_predict(const KlimeModelObj& m, const framekit::Frame& frame) {
  const DenseRows X = klime_inputs(m, frame);
  const auto clusters = klime_clusters(m, frame, X);
  std::vector<double> out(X.rows);
  for (std::size_t i = 0; i < X.rows; ++i) {
    const LinearFit& f = cluster_model(m, clusters[i]);
    // With intercept 1, coefficients {2, -1} and inputs {3, 4} the prediction is 1 + 6 - 4 = 3.
    // predict_klime adds its terms in the same order, so both give the same number.
    double p = f.intercept;
    for (std::size_t j = 0; j < X.cols; ++j) p += f.coef[j] * X.at(i, j);
    out[i] = p;
  }
  return out;
}

// Checks the request and picks the features before the job starts, so that bad column names are
// answered as errors of this request; only the fitting runs in the job. A model with no numeric
// feature left is refused.
Value train_klime(Context& c, Request& r) {
  const FrameObj f = c.frame(r.need("training_frame"));
  const std::string response = r.need("response_column");
  const auto rpos = f.frame.find_column(response);
  if (!rpos) throw HttpError{400, "no response column " + response};
  if (f.types[*rpos] != "Numeric") throw HttpError{400, "the response column " + response + " is not numeric"};
  const auto ignored = names_field(r, "ignored_columns");
  const std::string cluster_column = r.get("cluster_column");
  if (!cluster_column.empty() && !f.frame.has_column(cluster_column)) {
    throw HttpError{400, "no cluster column " + cluster_column};
  }
  const std::string weights_column = r.get("weights_column");
  if (!weights_column.empty()) {
    const auto wpos = f.frame.find_column(weights_column);
    if (!wpos || f.types[*wpos] != "Numeric") throw HttpError{400, "no numeric weights column " + weights_column};
    for (const double w : numeric_values(f.frame.column(weights_column))) {
      // Written as a negation so that NaN fails too, since comparing NaN with 0 is false. The
      // whole column is checked, even the rows the job later drops for want of a response.
      if (!(w >= 0)) throw HttpError{400, "the weights column " + weights_column + " holds a negative or missing weight"};
    }
  }
  const std::vector<std::string> skip = {response, weights_column, r.get("fold_column"), cluster_column};
  KlimeModelObj m;
  m.response = response;
  m.cluster_column = cluster_column;
  for (std::size_t j = 0; j < f.frame.ncols(); ++j) {
    const std::string& name = f.frame.names()[j];
    if (f.types[j] != "Numeric" || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) continue;
    m.features.push_back(name);
  }
  if (m.features.empty()) throw HttpError{400, "no numeric columns to train K-LIME on"};
  const int max_k = std::stoi(r.get("max_k", kDefaultMaxK));
  const std::size_t min_cluster = std::stoul(r.get("min_cluster_size", kDefaultMinClusterSize));
  const double alpha = std::stod(r.get("glm_alpha", kDefaultGlmAlpha));
  const std::int64_t seed = std::stoll(r.get("seed", "0"));
  const std::string model_key = r.get("model_id", c.store.new_key("klime"));
  // The job holds its own copies of the frame and the half-filled model, and is mutable because it
  // completes m with the fill values and the fit. The context is held by reference and has to
  // outlive the job.
  auto job = c.store.start_job(model_key, [&c, f, m, max_k, min_cluster, alpha, seed, model_key,
                                           weights_column](Job& j) mutable {
    j.check_cancel();
    // Rows without a response take no part.
    const auto y_all = numeric_values(f.frame.column(m.response));
    std::vector<int64_t> rows;
    for (std::size_t i = 0; i < y_all.size(); ++i) {
      if (!std::isnan(y_all[i])) rows.push_back(static_cast<int64_t>(i));
    }
    // Everything below is read from `train`, not f.frame, so that position i means the same row in
    // X, y, the weights and the cluster labels. For responses {5, NaN, 7} rows is {0, 2}, and
    // training row 1 is frame row 2.
    const framekit::Frame train = f.frame.rows(rows);
    m.fill.assign(m.features.size(), 0.0);
    for (std::size_t k = 0; k < m.features.size(); ++k) {
      // Must come before klime_inputs, which reads it. Only training rows count: a feature with
      // {1, missing, 3} gets 2, and one with no value at all gets 0.
      m.fill[k] = mean_of_present(numeric_values(train.column(m.features[k])));
    }
    const DenseRows X = klime_inputs(m, train);
    KlimeRequest kr;
    // The request keeps a pointer, so X must stay alive until fit_klime returns.
    kr.X = &X;
    kr.y = numeric_values(train.column(m.response));
    // Each row's error counts by its weight.
    if (!weights_column.empty()) kr.weights = numeric_values(train.column(weights_column));
    kr.lambda = kKlimeLambda;
    kr.l1_ratio = alpha;
    kr.seed = seed;
    kr.max_clusters = max_k;
    kr.min_cluster_rows = min_cluster;
    if (!m.cluster_column.empty()) {
      const framekit::Column cc = cluster_text(train.column(m.cluster_column));
      const auto levels = top_levels(cc, cc.nrows());
      std::vector<std::int32_t> labels(X.rows, 0);
      for (std::size_t i = 0; i < X.rows; ++i) {
        if (!cc.is_na(i)) {
          // A label is the level's position in the list, found by the same search as in
          // klime_clusters: with levels {"east", "west"}, "west" is 1. Training and prediction
          // must number clusters alike, or a row would be given another cluster's model.
          labels[i] = static_cast<std::int32_t>(std::lower_bound(levels.begin(), levels.end(), cc.str(i)) -
                                                levels.begin());
        }
      }
      kr.given_clusters = labels;
      kr.given_names = levels;
    } else {
      // Without a cluster column, k-means gets every feature: iota writes 0, 1 and so on up to the
      // last one. These are positions in m.features, not in the frame.
      kr.kmeans_cols.resize(m.features.size());
      std::iota(kr.kmeans_cols.begin(), kr.kmeans_cols.end(), 0);
    }
    j.set_progress(0.2, "Training K-LIME");
    m.fit = fit_klime(kr);
    // Checked once more ahead of the put, so that a job cancelled during the fit stores no model.
    j.check_cancel();
    c.store.put(model_key, std::move(m));
    c.log("trained K-LIME " + model_key);
  });
  return job_entity(*job);
}

Value predict_klime(Context& c, Request& r) {
  const auto m = c.object<KlimeModelObj>(r.arg(1), "K-LIME model");
  const FrameObj f = c.frame(r.arg(2));
  const DenseRows X = klime_inputs(m, f.frame);
  const auto clusters = klime_clusters(m, f.frame, X);
  // Reason codes: each feature's coefficient times its value, and the
  // intercept, so that a row's codes add up to its prediction.
  std::vector<std::vector<double>> rc(X.cols + 1, std::vector<double>(X.rows));
  std::vector<double> pred(X.rows);
  std::vector<int64_t> cl(X.rows);
  for (std::size_t i = 0; i < X.rows; ++i) {
    const LinearFit& fit = cluster_model(m, clusters[i]);
    double p = fit.intercept;
    for (std::size_t j = 0; j < X.cols; ++j) {
      // With coefficient 0.5, value 4 and intercept 2 the code is 2 and the prediction 4. A
      // missing value has already been filled, so its code is the coefficient times the training
      // mean.
      rc[j][i] = fit.coef[j] * X.at(i, j);
      p += rc[j][i];
    }
    rc[X.cols][i] = fit.intercept;
    pred[i] = p;
    cl[i] = clusters[i];
  }
  FrameObj out;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  // The loop includes X.cols itself, where the intercept's code is held. For p features the frame
  // has p + 3 columns: p codes, rc_Intercept, the cluster (-1 where the global model answered) and
  // the prediction.
  for (std::size_t j = 0; j <= X.cols; ++j) {
    cols.push_back(framekit::Column::from_vector(rc[j]));
    names.push_back("rc_" + (j < X.cols ? m.features[j] : std::string("Intercept")));
  }
  cols.push_back(framekit::Column::from_vector(cl));
  names.emplace_back("cluster_klime");
  cols.push_back(framekit::Column::from_vector(pred));
  names.emplace_back("predict_klime");
  out.types.assign(cols.size(), "Numeric");
  out.frame = framekit::Frame(std::move(cols), names);
  const std::string key = r.get("predictions_frame", c.store.new_key("predictions"));
  Value answer = frame_answer(key, out);
  c.store.put(key, std::move(out));
  return Value::dict({{Value("predictions_frame"), answer}});
}

nlohmann::ordered_json fit_json(const LinearFit& f) {
  nlohmann::ordered_json j;
  j["coef"] = f.coef;
  j["intercept"] = f.intercept;
  j["r2"] = f.r2;
  j["rmse"] = f.rmse;
  return j;
}

// Reads back what fit_json writes. at() and get() throw on a missing or wrongly typed field, and
// klime_model_from_text turns that into a 400.
LinearFit fit_from_json(const nlohmann::json& j) {
  LinearFit f;
  f.coef = j.at("coef").get<std::vector<double>>();
  f.intercept = j.at("intercept").get<double>();
  f.r2 = j.at("r2").get<double>();
  f.rmse = j.at("rmse").get<double>();
  return f;
}

// A saved model: the estimator's whole state as one JSON document.
std::string klime_model_text(const KlimeModelObj& m) {
  // klime_model_from_text requires each key written here, so the two must change together; a newly
  // required key makes files saved without it unreadable.
  nlohmann::ordered_json j;
  j["algo"] = "klime";
  j["response"] = m.response;
  j["features"] = m.features;
  j["fill"] = m.fill;
  j["cluster_column"] = m.cluster_column;
  j["cluster_names"] = m.fit.cluster_names;
  j["global"] = fit_json(m.fit.global);
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  for (const auto& f : m.fit.models) models.push_back(fit_json(f));
  j["models"] = models;
  j["centers"] = m.fit.centers;
  j["kmeans_cols"] = m.fit.kmeans_cols;
  j["kmeans_mean"] = m.fit.kmeans_mean;
  j["kmeans_sd"] = m.fit.kmeans_sd;
  return j.dump();
}

// Bad JSON, a missing field and parts of mismatched size all end as a 400 that names the path. The
// HttpErrors thrown inside the try are not JSON exceptions, so they pass the catch unchanged.
KlimeModelObj klime_model_from_text(const std::string& text, const std::string& path) {
  try {
    const auto j = nlohmann::json::parse(text);
    if (j.at("algo").get<std::string>() != "klime") throw HttpError{400, path + " holds no K-LIME model"};
    KlimeModelObj m;
    m.response = j.at("response").get<std::string>();
    m.features = j.at("features").get<std::vector<std::string>>();
    m.fill = j.at("fill").get<std::vector<double>>();
    m.cluster_column = j.at("cluster_column").get<std::string>();
    m.fit.cluster_names = j.at("cluster_names").get<std::vector<std::string>>();
    m.fit.global = fit_from_json(j.at("global"));
    for (const auto& f : j.at("models")) m.fit.models.push_back(fit_from_json(f));
    m.fit.centers = j.at("centers").get<std::vector<std::vector<double>>>();
    m.fit.kmeans_cols = j.at("kmeans_cols").get<std::vector<std::size_t>>();
    m.fit.kmeans_mean = j.at("kmeans_mean").get<std::vector<double>>();
    m.fit.kmeans_sd = j.at("kmeans_sd").get<std::vector<double>>();
    const std::size_t p = m.features.size();
    // Predictions index these vectors by feature without a bounds check, so the sizes are compared
    // first: 3 features need 3 fill values and 3 coefficients in the global model and in each
    // cluster's. A file with no cluster model is refused.
    bool sound = m.fill.size() == p && m.fit.global.coef.size() == p && !m.fit.models.empty();
    for (const auto& f : m.fit.models) sound = sound && f.coef.size() == p;
    // kmeans_cols holds positions in the feature list, so each must be below p. The means, the sds
    // and each center then need one value per such column.
    for (const auto col : m.fit.kmeans_cols) sound = sound && col < p;
    sound = sound && m.fit.kmeans_mean.size() == m.fit.kmeans_cols.size() &&
            m.fit.kmeans_sd.size() == m.fit.kmeans_cols.size();
    for (const auto& ctr : m.fit.centers) sound = sound && ctr.size() == m.fit.kmeans_cols.size();
    if (!sound) throw HttpError{400, path + " holds a K-LIME model whose parts do not fit together"};
    return m;
  } catch (const nlohmann::json::exception& e) {
    throw HttpError{400, "cannot read the model " + path + ": " + e.what()};
  }
}

Value save_model(Context& c, Request& r) {
  const auto m = c.object<KlimeModelObj>(r.arg(1), "K-LIME model");
  // The "dir" field holds the path of the model file itself; its parent is the folder created
  // below. The file operations use the path that confined() returns, not the raw field.
  const std::string path = c.confined(r.need("dir"));
  if (fs::exists(path) && r.get("force") != "true") throw HttpError{400, "the model file exists: " + path};
  fs::create_directories(fs::path(path).parent_path());
  write_file_atomic(path, klime_model_text(m));
  return Value::dict({{Value("dir"), Value(path)}});
}

Value load_model(Context& c, Request& r) {
  const std::string path = c.confined(r.need("dir"));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HttpError{404, "no model file " + path};
  std::stringstream text;
  text << in.rdbuf();
  KlimeModelObj m = klime_model_from_text(text.str(), path);
  // The saved document holds no key, so a loaded model gets a new one, and loading the same file
  // twice stores two models.
  const std::string key = c.store.new_key("klime_model");
  c.store.put(key, std::move(m));
  return Value::dict({{Value("models"), Value::list({Value::dict({{Value("model_id"), name_of(key)}})})}});
}

// --- leave one covariate out ----------------------------------------------

double central(std::vector<double> v, const std::string& how) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return std::nan("");
  if (how == "mean") return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // {1, 3, 4} gives 3, and {1, 2, 4, 10} gives (2 + 4) / 2 = 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The most frequent value (the smallest among ties).
double mode_of(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  double best = v[0];
  std::size_t best_n = 0;
  // Sorting puts equal values side by side, so each pass measures one run and jumps to its end.
  // {2, 1, 2, 1, 3} has the runs 1 twice, 2 twice and 3 once.
  for (std::size_t i = 0; i < v.size();) {
    std::size_t k = i;
    while (k < v.size() && v[k] == v[i]) ++k;
    // Strictly greater, so a tie keeps the earlier and smaller value: in that example the run of
    // 2s does not displace 1.
    if (k - i > best_n) {
      best_n = k - i;
      best = v[i];
    }
    i = k;
  }
  return best;
}

struct LocoRequest {
  std::string replace_val;  // "", "mean" or "median"
  // When set, replace_val plays no part: loco_forest follows both children of a split instead of
  // putting in a value.
  bool leaf_removal = false;
  // Rows before this one are left out of the result: 7 on a frame of 10 rows gives 3 result rows.
  std::size_t first_row = 0;
  std::string dest;
};

// One column per feature: the prediction with that feature left out minus
// the prediction with every feature, and "predict" itself first.
FrameObj loco_frame(const std::vector<std::string>& features, const std::vector<double>& base,
                    const std::vector<std::vector<double>>& left_out, std::size_t first_row) {
  const std::size_t n = base.size();
  std::vector<framekit::Column> cols;
  std::vector<std::string> names = {"predict"};
  cols.push_back(framekit::Column::from_vector(std::vector<double>(base.begin() + static_cast<long>(first_row), base.end())));
  for (std::size_t j = 0; j < features.size(); ++j) {
    std::vector<double> d(n - first_row);
    // The result's rows start again at 0: with first_row 7, frame row 9 goes to d[2]. A positive
    // value means the prediction rises without the feature; loco_rows in forest_loco.cpp subtracts
    // the other way round.
    for (std::size_t i = first_row; i < n; ++i) d[i - first_row] = left_out[j][i] - base[i];
    cols.push_back(framekit::Column::from_vector(d));
    names.push_back(features[j]);
  }
  FrameObj out;
  out.types.assign(cols.size(), "Numeric");
  out.frame = framekit::Frame(std::move(cols), names);
  return out;
}

FrameObj loco_forest(const ModelObj& m, const framekit::Frame& frame, const LocoRequest& q, Job& job) {
  const framekit::NdArray FX = feature_matrix(frame, m.features, m.levels);
  const std::size_t n = frame.nrows(), p = m.features.size();
  const std::vector<double> base = predict(m, FX);
  const TreeSet forest = tree_set(m);
  std::vector<std::vector<double>> left(p, std::vector<double>(n));
  // One copy of the rows: each feature in turn takes its replacement and
  // gets its own values back, so no frame is copied per feature.
  framekit::NdArray block = q.leaf_removal ? framekit::NdArray() : feature_matrix(frame, m.features, m.levels);
  for (std::size_t j = 0; j < p; ++j) {
    job.check_cancel();
    if (q.leaf_removal) {
      // At a split on the feature both children count, by their cover.
      for (std::size_t i = q.first_row; i < n; ++i) left[j][i] = predict_without(forest, FX, i, static_cast<long>(j));
      // Rows before first_row keep their initial 0, which loco_frame does not read.
      continue;
    }
    std::vector<double> col(n);
    for (std::size_t i = 0; i < n; ++i) col[i] = FX.get(i, j);
    double value = std::nan("");
    // A categorical feature holds level codes, whose mean or median need not be a code at all, so
    // it takes its most frequent code for either setting. An empty replace_val leaves NaN, the
    // mark of a missing value. The replacement is drawn from the whole frame, including rows
    // before first_row.
    if (!q.replace_val.empty()) value = m.levels.count(m.features[j]) ? mode_of(col) : central(col, q.replace_val);
    for (std::size_t i = 0; i < n; ++i) block.set<double>(i, j, value);
    left[j] = predict(m, block);
    // Undone before the next feature, or left[j] would show the effect of several features left
    // out together.
    for (std::size_t i = 0; i < n; ++i) block.set<double>(i, j, col[i]);
  }
  return loco_frame(m.features, base, left, q.first_row);
}

FrameObj loco_klime(const KlimeModelObj& m, const framekit::Frame& frame, const LocoRequest& q, Job& job) {
  // Has to run before the loop: it refuses a frame that lacks a feature with 400, and the loop
  // then reads those columns by name.
  const std::vector<double> base = klime_predict(m, frame);
  std::vector<std::vector<double>> left;
  for (const auto& feature : m.features) {
    job.check_cancel();
    const auto col = numeric_values(frame.column(feature));
    // An empty replace_val gives NaN, which klime_inputs swaps for the training mean, while "mean"
    // and "median" are taken from this frame's own values.
    const double value = q.replace_val.empty() ? std::nan("") : central(col, q.replace_val);
    framekit::Frame changed = frame;
    changed.set_column(feature, framekit::Column::from_vector(std::vector<double>(frame.nrows(), value)));
    // The clusters are worked out again from the changed frame. With k-means a row may move to
    // another cluster, so the difference can hold more than the one feature's term.
    left.push_back(klime_predict(m, changed));
  }
  return loco_frame(m.features, base, left, q.first_row);
}

Value leave_one_covariate_out(Context& c, Request& r) {
  const std::string model_key = r.need("model");
  const FrameObj f = c.frame(r.need("frame"));
  LocoRequest q;
  q.replace_val = r.get("replace_val");
  if (!q.replace_val.empty() && q.replace_val != "mean" && q.replace_val != "median") {
    throw HttpError{400, "replace_val must be mean or median, not " + q.replace_val};
  }
  q.leaf_removal = r.get("leaf_removal_method", "false") == "true";
  const long offset = std::stol(r.get("row_offset", "-1"));
  // -1, the default, stands for all rows; a frame of 10 rows accepts -1 to 9. The sign is tested
  // before the cast, because a negative number cast to size_t becomes a huge one.
  if (offset < -1 || (offset >= 0 && static_cast<std::size_t>(offset) >= f.frame.nrows())) {
    throw HttpError{400, "row_offset " + std::to_string(offset) + " is outside the frame's " +
                             std::to_string(f.frame.nrows()) + " rows"};
  }
  q.first_row = offset < 0 ? 0 : static_cast<std::size_t>(offset);
  q.dest = r.need("loco_frame_id");
  const auto obj = c.store.find(model_key);
  if (!obj || !(std::holds_alternative<ModelObj>(*obj) || std::holds_alternative<KlimeModelObj>(*obj))) {
    throw HttpError{404, "no model " + model_key};
  }
  if (q.leaf_removal && !std::holds_alternative<ModelObj>(*obj)) {
    throw HttpError{400, "leaf removal needs a random forest model, and " + model_key + " is none"};
  }
  // Model, frame and request are copied into the job, so replacing the store's entries while it
  // runs does not change its input. The checks above admit two kinds of model, so one that is not
  // a ModelObj must be a KlimeModelObj.
  auto job = c.store.start_job(q.dest, [&c, model = *obj, f, q](Job& j) {
    FrameObj out = std::holds_alternative<ModelObj>(model) ? loco_forest(std::get<ModelObj>(model), f.frame, q, j)
                                                          : loco_klime(std::get<KlimeModelObj>(model), f.frame, q, j);
    j.check_cancel();
    c.store.put(q.dest, std::move(out));
    c.log("leave one covariate out into " + q.dest);
  });
  return job_entity(*job);
}

}  // namespace

// Gives nullopt both for an unknown key and for an object of another kind, so the caller cannot
// tell the two apart. The cluster count leaves out the global model.
std::optional<Value> library_model_info(Context& c, const std::string& key) {
  const auto o = c.store.find(key);
  if (!o || !std::holds_alternative<KlimeModelObj>(*o)) return std::nullopt;
  const auto& m = std::get<KlimeModelObj>(*o);
  List features;
  for (const auto& name : m.features) features.emplace_back(name);
  return Value::dict(
      {{Value("models"),
        Value::list({Value::dict({{Value("model_id"), name_of(key)},
                                  {Value("algo"), Value("klime")},
                                  {Value("response_column_name"), Value(m.response)},
                                  {Value("output"),
                                   Value::dict({{Value("names"), Value::list(std::move(features))},
                                                {Value("clusters"),
                                                 Value(static_cast<std::int64_t>(m.fit.models.size()))}})}})})}});
}

void install_library_routes(const RouteAdder& route) {
  // Matches one path segment, as it takes no slash. Captures count from the left, so predict_klime
  // finds the model in r.arg(1) and the frame in r.arg(2).
  const std::string seg = "([^/]+)";
  route("POST", "3/PostFrame", post_frame);
  route("POST", "3/Cbind", cbind);
  route("POST", "3/ColumnSelect", select_columns);
  route("GET", "3/DownloadDataset", download);
  route("POST", "3/ModelBuilders/klime", train_klime);
  route("POST", "3/Predictions/models/" + seg + "/frames/" + seg, predict_klime);
  route("GET", "99/Models\\.bin/" + seg, save_model);
  route("POST", "99/Models\\.bin/", load_model);
  route("POST", "3/LeaveOneCovarOut", leave_one_covariate_out);
}

}  // namespace interp_backend
