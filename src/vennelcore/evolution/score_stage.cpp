#include "vennelcore/evolution/score_stage.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "framekit/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/scoring_messages.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/stage_pool.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;
using framekit::NdArray;

namespace {

double mean_of(const std::vector<double>& xs) {
  if (xs.empty()) return NAN;
  double s = 0;
  for (double x : xs) s += x;
  return s / static_cast<double>(xs.size());
}

double sd_of(const std::vector<double>& xs) {
  if (xs.size() < 2) return 0;
  const double m = mean_of(xs);
  double s = 0;
  for (double x : xs) s += (x - m) * (x - m);
  return std::sqrt(s / static_cast<double>(xs.size()));
}

NdArray fold_column(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold,
                    const std::string& col) {
  const framekit::Frame f = storage::open_dt(get_data_path(tuning, tmp_dir, fold, std::nullopt, false),
                                             std::vector<std::string>{col});
  return framekit::column_to_ndarray(f.column(0));
}

NdArray take_rows(const NdArray& a, const std::vector<std::int64_t>& rows) {
  const size_t k = a.ndim() == 2 ? a.cols() : 1;
  if (a.dtype() == framekit::DType::str) {
    NdArray::StrVec s;
    for (auto r : rows) {
      auto v = a.str_at(static_cast<size_t>(r));
      s.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
    }
    return NdArray::from_strings(std::move(s));
  }
  std::vector<double> out;
  out.reserve(rows.size() * k);
  for (auto r : rows)
    for (size_t j = 0; j < k; ++j)
      out.push_back(a.ndim() == 2 ? a.get(static_cast<size_t>(r), j) : a.get(static_cast<size_t>(r)));
  return a.ndim() == 2 ? NdArray::from_vector(out, rows.size(), k) : NdArray::from_vector(out);
}

Value table_value(const metrics::CurveTable& t) {
  Value cols = Value::list(), data = Value::list();
  for (const auto& c : t.columns) cols.append(c);
  for (const auto& d : t.data) {
    Value col = Value::list();
    for (double x : d) col.append(x);
    data.append(col);
  }
  return Value::dict({{"columns", cols}, {"data", data}});
}

}  // namespace

GainsView gains_view(const ScoringIndividual& ind) {
  GainsView v;
  for (const auto& [name, desc] : ind.scores().feature_desc) v.feature_names.push_back(name);
  v.genes = ind.genome_genes();
  for (const auto& [name, gain] : ind.scores().importance_unnormalized) v.importance.emplace_back(name, gain);
  return v;
}

std::pair<double, double> bootstrapped_mean(const std::vector<double>& data, core::RandomState& rnd,
                                            std::int64_t bootstrap_iters) {
  const auto n = static_cast<std::int64_t>(data.size());
  if (n == 0) return {NAN, NAN};
  std::vector<double> means;
  for (std::int64_t b = 0; b < bootstrap_iters; ++b) {
    double s = 0;
    for (auto i : rnd.randint(0, n, n)) s += data[static_cast<size_t>(i)];
    means.push_back(s / static_cast<double>(n));
  }
  return {mean_of(means), sd_of(means)};
}

Value score_indiv_subprocess(const Value& kwargs) {
  const auto tuning = static_cast<utils::TuneLevel>(kwargs.get("tuning").as_int());
  const std::string indiv_path = kwargs.get("indiv_path").as_string();
  const std::string target = kwargs.get("target").as_string();
  const Value& weight_column = kwargs.get("weight_column", Value::none());
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  const std::int64_t num_folds = kwargs.get("num_folds").as_int();
  const metrics::ScorerEntry& scorer = metrics::scorer_entry(kwargs.get("score_f").as_string());
  const Value& labels_v = kwargs.get("labels", Value::none());
  const std::int64_t indiv_id = kwargs.get("indiv_id").as_int();
  const std::int64_t seed = kwargs.get("seed").as_int();
  const std::int64_t iters = config::config().get("scoring_bootstrap_iters").as_int();

  IndividualPtr ind = scoring_hooks().individual_from_value(storage::load_obj<Value>(indiv_path));
  const std::optional<NdArray> labels =
      labels_v.is_null() ? std::nullopt : std::optional<NdArray>(value_to_array(labels_v));
  IndividualScores s;
  std::map<std::string, double> gains;
  std::vector<metrics::CurveTable> rocs, avps;
  for (std::int64_t f = 0; f < num_folds; ++f) {
    const std::string results_path = get_results_path(tuning, tmp_dir, indiv_id, f);
    const Value res = storage::load_obj<Value>(results_path);
    const Value& pv = res.at(0);
    NdArray preds = value_to_array(pv.get("values"));
    if (pv.get("cols").as_int() > 0)
      preds = preds.reshape({pv.get("rows").as_int(), pv.get("cols").as_int()});
    NdArray actual = fold_column(tuning, tmp_dir, f, target);
    if (!labels) {
      // Each fold's predictions go back through that fold's own fitted
      // transform: a stateful transform fitted on another fold mis-scales.
      const std::string tt_name = ind->target_transformer().file_name();
      const TargetTransformState tt = TargetTransformState::from_value(
          storage::load_obj<Value>(get_tt_path(get_data_path(tuning, tmp_dir, f, tt_name, true))));
      preds = scoring_hooks().tt_inverse(tt, preds);
    } else if (preds.ndim() == 2 && preds.cols() == 2) {
      preds = preds.column(1);
    }
    std::optional<NdArray> w;
    if (!weight_column.is_null()) w = fold_column(tuning, tmp_dir, f, weight_column.as_string());
    const NdArray* lp = scorer.takes_labels && labels ? &*labels : nullptr;
    const double fold_score = scorer.score_f(actual, preds, w ? &*w : nullptr, lp);
    // Bootstrap: scores of resampled rows, from a generator seeded per fold.
    core::RandomState rnd(seed + f);
    std::vector<double> boots;
    const auto n = static_cast<std::int64_t>(actual.size());
    for (std::int64_t b = 0; b < iters && n > 0; ++b) {
      const auto rows = rnd.randint(0, n, n);
      const NdArray wb = w ? take_rows(*w, rows) : NdArray();
      boots.push_back(scorer.score_f(take_rows(actual, rows), take_rows(preds, rows), w ? &wb : nullptr, lp));
    }
    const double accepted =
        boots.empty() ? fold_score : scoring_hooks().ladder_accept(tuning, f, boots, scorer.maximize);
    s.cv_scores.push_back(accepted);
    s.cv_score_means.push_back(mean_of(boots));
    s.cv_score_stddevs.push_back(sd_of(boots));
    s.training_times.push_back(res.at(4).as_double());
    s.optimal_n_estimators.push_back(res.at(2).as_int());
    for (const Value& g : res.at(1).as_sequence()) gains[g.at(0).as_string()] += g.at(1).as_double();
    for (const Value& d : res.at(3).as_sequence()) {
      const std::string name = d.at(0).as_string();
      auto it = std::find_if(s.feature_desc.begin(), s.feature_desc.end(),
                             [&](const auto& e) { return e.first == name; });
      if (it == s.feature_desc.end())
        s.feature_desc.emplace_back(name, d.at(1).as_string());
      else
        it->second = d.at(1).as_string();
    }
    if (labels && preds.ndim() == 1)
      rocs.push_back(metrics::get_roc_curve(actual, preds, w ? &*w : nullptr, &*labels).table);
    if (!labels) avps.push_back(metrics::get_act_vs_pred_curve(actual, preds, seed + f));
    std::error_code ec;
    fs::remove(results_path, ec);
  }
  const double total = mean_of(s.cv_scores);
  if (std::isnan(total)) {
    // A broken individual must never look best: the worst value of the
    // scorer's direction, and marked failed.
    s.score = metrics::worst_score(scorer);
    s.failed = true;
  } else {
    s.score = total;
  }
  s.score_sd = mean_of(s.cv_score_stddevs);
  if (std::isnan(s.score_sd)) s.score_sd = 0;
  s.score_fold_sd = sd_of(s.cv_scores);
  double top = 0;
  for (const auto& [k, g] : gains) top = std::max(top, g);
  for (const auto& [k, g] : gains)
    s.importance_unnormalized.emplace_back(k, g / static_cast<double>(num_folds));
  std::stable_sort(s.importance_unnormalized.begin(), s.importance_unnormalized.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  for (const auto& [k, g] : s.importance_unnormalized)
    s.importance.emplace_back(k, top > 0 ? g * static_cast<double>(num_folds) / top : 0.0);
  Value curves = Value::dict();
  if (!rocs.empty()) curves.set("roc", table_value(metrics::average_curves(rocs)));
  if (!avps.empty()) curves.set("act_vs_pred", table_value(avps.front()));
  s.curves = curves;
  ind->store_scores(std::move(s));
  storage::save_obj(ind->to_value(), indiv_path);
  return Value::tuple({indiv_id, indiv_path});
}

void valid_score_func(Value out, const Value& res) {
  out.set(res.at(0), res.at(1));
}

Population score(const TrainResult& trained, ScorePopulationArgs& a, const Value& kwargs) {
  (void)trained;
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  const std::vector<std::optional<std::int64_t>> max_workers_list{std::nullopt, std::nullopt, 1};
  const int n = static_cast<int>(max_workers_list.size());
  Value scored = Value::dict();
  for (int attempt = 0; attempt < n; ++attempt) {
    scored = Value::dict();
    try {
      auto p = make_stage_pool("use_dummy_pool_score", false,
                               {.logger = a.logger,
                                .max_workers = max_workers_list[attempt],
                                .processor = {.name = "valid_score_func", .fn = valid_score_func},
                                .description = std::string("score population score indiv")});
      std::vector<Value> jobs;
      for (std::size_t i = 0; i < a.population.size(); ++i) {
        if (!needs_scoring(*a.population[i], a.always_rescore)) continue;
        const std::string path = get_indiv_path(tmp_dir, static_cast<std::int64_t>(i));
        storage::save_obj(a.population[i]->to_value(), path);
        Value job = Value::dict(kwargs.as_dict());
        job.erase(Value("task"));
        job.set("tuning", static_cast<std::int64_t>(a.tuning));
        job.set("indiv_path", path);
        job.set("target", *a.target);
        job.set("weight_column", a.weight_column ? Value(*a.weight_column) : Value::none());
        job.set("num_folds", a.num_validation_splits);
        job.set("score_f", a.score_f);
        job.set("labels", a.labels);
        job.set("indiv_id", static_cast<std::int64_t>(i));
        job.set("seed", a.seed);
        job.set("proc_type", "SUBPROCESS_NO_PROTECTION");
        jobs.push_back(job);
      }
      for (std::size_t k = 0; k < jobs.size(); ++k)
        p->submit_tryget({.logger = a.logger, .function = "score_indiv_subprocess", .justcount = true});
      for (const auto& job : jobs)
        p->submit_tryget(
            {.logger = a.logger, .function = "score_indiv_subprocess", .out = scored, .kwargs = job});
      p->finish();
      if (scored.size() != jobs.size())
        throw AssertionError(core::pyformat(scoring_messages::kScoringFailed,
                                            {attempt + 1, static_cast<std::int64_t>(scored.size())}));
      break;
    } catch (const std::exception&) {
      logging::loggerwarning(a.logger, logging::current_exception_text());
      const bool aborted = a.task_aborted && a.task_aborted();
      if (attempt == n - 1 || aborted || config::config().get("hard_asserts").truthy()) {
        logging::loggerwarning(a.logger, core::pyformat(scoring_messages::kScoringFailed,
                                                        {n, static_cast<std::int64_t>(scored.size())}));
        throw;
      }
      logging::loggerwarning(a.logger,
                             core::pyformat(scoring_messages::kScoringAgain,
                                            {attempt + 1, n - 1, static_cast<std::int64_t>(scored.size())}));
    }
  }
  Population out = a.population;
  std::vector<GainsView> views;
  for (const auto& [k, path] : scored.as_dict()) {
    const auto i = static_cast<std::size_t>(k.as_int());
    out[i] = scoring_hooks().individual_from_value(storage::load_obj<Value>(path.as_string()));
    std::error_code ec;
    fs::remove(path.as_string(), ec);
  }
  for (const auto& ind : out) views.push_back(gains_view(*ind));
  a.genes_collection =
      save_genes_times_gains(tmp_dir, a.tuning, a.num_validation_splits, views, a.genes_collection);
  return out;
}

}  // namespace vennelcore::evolution
