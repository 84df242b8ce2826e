/*
 * Looks for features whose distribution differs between training, validation and test data, and
 * takes them out of the experiment's feature lists. Text dates are first turned into times, then
 * each pair of available sets goes through up to two detector passes: one on the usable shared
 * columns, and, if that finds a difference, one on the key features that names what to drop. Names
 * gather over the pairs and are applied once at the end, to `cols_to_drop` and `col_dict` in the
 * state; the frames themselves keep their columns. The correlation warning is issued in between,
 * while the feature lists are still whole.
 */
#include "vennelcore/experiment/phases/shift_check.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/phases/correlation_report.h"
#include "vennelcore/experiment/timeseries/shift.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace {

Value names_value(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

// The shift models' parameters: the tuned map with the shift entries set.
ShiftModelTemplate shift_template(const RundriverState& st) {
  const auto& cfg = config::config();
  // A deep copy, so that the entries set below stay out of the tuned parameters in the state.
  ValueMap p =
      st.evolution.xgb_params.is_dict() ? Value(st.evolution.xgb_params).deep_copy().as_dict() : ValueMap{};
  // Before the backend tuning the map may be empty: the model needs its
  // GPU count and seed.
  if (!p.contains(Value("n_gpus"))) p.set(Value("n_gpus"), Value(0));
  if (!p.contains(Value("random_state"))) p.set(Value("random_state"), Value(st.setup.seed));
  std::string booster = cfg.get_string("default_booster");
  // A booster outside these three falls back to "gbtree", so the class looked up from it below is
  // one of a known few.
  if (booster != "gbtree" && booster != "lightgbm" && booster != "dart") booster = "gbtree";
  // "lightgbm" runs as XGBoost's leaf-wise histogram booster where the family can be built.
  if (!models::can_build_booster(booster)) booster = "gbtree";
  p.set(Value("booster"), Value(booster));
  // An `updater` from the tuned map would compete with `tree_method` over how trees are built, so
  // it is translated and removed: a name containing "gpu", such as "grow_gpu_hist", becomes
  // "gpu_hist", and any other becomes "hist".
  if (p.contains(Value("updater"))) {
    const std::string updater = core::py_str(p.at(Value("updater")));
    p.set(Value("tree_method"), Value(updater.find("gpu") != std::string::npos ? "gpu_hist" : "hist"));
    p.erase(Value("updater"));
  }
  p.set(Value("grow_policy"), Value("depthwise"));
  p.set(Value("max_bin"), Value(cfg.get_int("shift_max_bin")));
  // To XGBoost 0 means no limit on leaves: with depth-wise growth the size of a tree is bounded by
  // `max_depth` below.
  p.set(Value("max_leaves"), Value(0));
  // Two classes, whatever the experiment's own task is: the model only has to tell which of the
  // two sets a row comes from.
  p.set(Value("objective"), Value("binary:logistic"));
  p.set(Value("num_classes"), Value(2));
  // The smaller setting wins, so a low general limit on trees also shortens the shift models.
  p.set(Value("n_estimators"), Value(std::min(cfg.get_int("max_nestimators"), cfg.get_int("shift_trees"))));
  p.set(Value("max_depth"), Value(cfg.get_int("shift_max_depth")));
  p.set(Value("colsample_bytree"), Value(1));
  p.set(Value("subsample"), Value(1));
  p.set(Value("n_jobs"), Value(utils::optimal_nthreads_xgb(st.data.train_dt_shape)));
  ShiftModelTemplate t;
  t.class_name = std::string(models::get_feature_evolution_model_type_from_booster(Value(booster)).name);
  t.context = st.context;
  t.params = std::move(p);
  return t;
}

// The frame with each date or date-time text column that has a training
// format replaced by its time in seconds (missing where a value does not
// read in that format). A date is compared by when it is: as texts, dates
// that differ row by row tell any two sets apart, however they were split.
framekit::Frame with_dates_as_times(const framekit::Frame& f,
                                    const std::map<std::string, std::optional<std::string>>& formats) {
  // Values are read from `f` and written to this copy, so the caller's frame keeps its texts.
  framekit::Frame out = f;
  for (const auto& [name, format] : formats) {
    // Only text columns are converted; a column already stored as another type goes to the models
    // as it is.
    if (!format || format->empty() || !f.has_column(name) || f.column(name).ltype() != framekit::LType::str)
      continue;
    const framekit::Column& col = f.column(name);
    std::vector<std::optional<std::int64_t>> ns(col.nrows());
    if (*format == "N/A") {
      // Read without a format at training: read the same way here, or
      // left as it is when that fails.
      std::vector<std::optional<std::string>> texts(col.nrows());
      for (std::size_t i = 0; i < col.nrows(); ++i)
        if (!col.is_na(i)) texts[i] = std::string(col.str(i));
      try {
        ns = utils::to_datetime_fast(texts);
      } catch (const std::exception&) {
        // The column stays text in `out`, and the loop goes on with the next one.
        continue;
      }
    } else {
      for (std::size_t i = 0; i < col.nrows(); ++i) {
        if (col.is_na(i)) continue;
        const auto parsed = utils::parse_datetime(col.str(i), *format);
        // A value that does not parse or lies out of bounds stays unset and becomes missing,
        // instead of failing the whole column.
        if (parsed && !parsed->out_of_bounds) ns[i] = parsed->ns;
      }
    }
    // Starts as all NaN, so unset entries come out missing. 1500000000 ns becomes 1.5 s.
    std::vector<double> seconds(ns.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < ns.size(); ++i)
      if (ns[i]) seconds[i] = static_cast<double>(*ns[i]) / 1e9;
    out.set_column(name, framekit::Column::from_vector(seconds));
  }
  return out;
}

// A frame in memory takes precedence over the one at the path. With neither, the result is empty
// and the pairs that need this set are skipped.
std::optional<framekit::Frame> frame_of(const std::optional<framekit::Frame>& held,
                                        const std::optional<std::string>& path) {
  if (held) return held;
  if (path) return storage::open_dt(*path);
  return std::nullopt;
}

}  // namespace

void check_distribution_shift(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:check_distribution_shift");
  std::vector<std::string> dropped;
  const auto& cfg = config::config();
  if (cfg.get_bool("check_distribution_shift") && args.check_distribution_shift && st.train_dt &&
      !st.task->is_aborted() && !st.task->is_stopped()) {
    std::optional<framekit::Frame> valid = frame_of(st.valid_dt, st.data.valid_dt_path);
    std::optional<framekit::Frame> test = frame_of(st.test_dt, st.data.test_dt_path);
    const auto& formats = st.data.date_format_strings;
    if (valid) valid = with_dates_as_times(*valid, formats);
    if (test) test = with_dates_as_times(*test, formats);
    const framekit::Frame train = with_dates_as_times(*st.train_dt, formats);
    // Without validation and test data there is no pair to compare, so nothing is announced.
    if (valid || test) status_message(st, std::string(kCheckingShift));
    // Used only to decide whether a pair is worth comparing. The columns the models get are chosen
    // separately below and may include dates, so a pair that shares nothing but dates is skipped
    // although dates can be compared along with other features.
    std::set<std::string> skip;
    for (const char* g : {"ids", "text", "datetime", "date"})
      for (const auto& c : st.data.column_group(g)) skip.insert(c);
    for (const auto& c : st.data.ids_cols) skip.insert(c);
    const auto text_cols = st.data.column_group("text");
    const std::set<std::string> text(text_cols.begin(), text_cols.end());
    struct Pair {
      const framekit::Frame* a;
      const framekit::Frame* b;
      const char* n1;
      const char* n2;
    };
    // A null pointer marks a set that is not there. The others point into the local frames above,
    // which must stay alive and unchanged during the loop.
    const Pair pairs[] = {{&train, valid ? &*valid : nullptr, "training", "validation"},
                          {&train, test ? &*test : nullptr, "training", "test"},
                          {valid ? &*valid : nullptr, test ? &*test : nullptr, "validation", "test"}};
    for (const auto& pr : pairs) {
      if (!pr.a || !pr.b) continue;
      std::vector<std::string> shared;
      for (const auto& c : pr.a->names())
        if (pr.b->has_column(c) && !skip.contains(c) && c != args.target &&
            (!st.data.weight_column || c != *st.data.weight_column))
          shared.push_back(c);
      if (shared.empty()) {
        logging::loggerinfo(st.logger, std::string(kShiftOnlyIds));
        continue;
      }
      logging::loggerinfo(st.logger, core::pyformat(kShiftPair, {Value(pr.n1), Value(pr.n2)}));
      const ShiftModelTemplate tmpl = shift_template(st);
      std::vector<std::string> cols;
      const std::set<std::string> ids(st.data.ids_cols.begin(), st.data.ids_cols.end());
      // Unlike `shared`, this keeps date columns, by now mostly times in seconds. The time column
      // is left out: in a split ordered by time it would tell the sets apart by itself.
      for (const auto& c : pr.a->names())
        if (c != args.target && !ids.contains(c) && (!st.data.time_column || c != *st.data.time_column) &&
            (!st.data.weight_column || c != *st.data.weight_column) && !text.contains(c) &&
            pr.b->has_column(c))
          cols.push_back(c);
      const int n_jobs = utils::optimal_nthreads(st.data.train_dt_shape);
      const bool reduced = cfg.get_bool("check_reduced_features");
      // First pass, with all columns together. It only answers whether the two sets differ and, if
      // asked for, which features mattered; nothing is dropped on its word.
      const TrainTestImbalanceDetector whole(tmpl, pr.a->select(cols), false, std::nullopt, reduced,
                                             st.setup.seed, n_jobs, true);
      const auto r = whole.is_there_imbalance(*pr.b, pr.n1, pr.n2, st.logger);
      if (!r.has_significant_difference) {
        logging::loggerinfo(st.logger, r.message);
        continue;
      }
      // All columns are key features unless the reduced check is on and the first pass returned
      // importances.
      std::vector<std::string> key = cols;
      if (reduced && r.imp_features) {
        key.clear();
        const double varimp = cfg.get_double("shift_key_features_varimp");
        // Keeps a name if its gain is strictly above the threshold, it is one of the compared
        // columns, and it is not yet in the list. With a threshold of 0.01, the entries A 0.4, B
        // 0.01 and A 0.2 leave only A.
        for (const auto& e : r.imp_features->long_list)
          if (e.gain > varimp && std::find(cols.begin(), cols.end(), e.name) != cols.end() &&
              std::find(key.begin(), key.end(), e.name) == key.end())
            key.push_back(e.name);
      }
      logging::loggerwarning(st.logger, r.message);
      logging::loggerdata(st.logger,
                          core::pyformat(kShiftKeyFeatures, Value(core::py_str(names_value(key)))));
      // Second pass, on the key features alone. Its `drop_features` are the only source of dropped
      // names.
      const TrainTestImbalanceDetector per(tmpl, pr.a->select(key), true, key, false, st.setup.seed, n_jobs,
                                           true);
      const auto f = per.is_there_imbalance(pr.b->select(key), pr.n1, pr.n2, st.logger);
      if (f.has_significant_difference) {
        // Names may repeat here, as a feature can be found by more than one pair.
        dropped.insert(dropped.end(), f.drop_features.begin(), f.drop_features.end());
        logging::loggerdata(st.logger, f.message);
        // The data log and the warning sent to the task carry the message as it is; this log gets
        // it through `anonymize_message`.
        logging::loggerwarning(st.logger, logging::anonymize_message(f.message));
        send_warning(*st.task, st.setup.experiment_id, f.message);
      }
    }
  }
  // The correlation warning comes whether or not the shift check ran, and
  // before any shifted feature is dropped.
  if (st.train_dt) correlation_warning(st, *st.train_dt, "train", kHighlyCorrelatedWarning);
  if (dropped.empty()) return;
  const std::string msg = core::pyformat(kShiftDroppingFeatures, Value(core::py_str(names_value(dropped))));
  logging::loggerdata(st.logger, msg);
  logging::loggerwarning(st.logger, logging::anonymize_message(msg));
  // As a set, repeated names do no harm when the groups are filtered.
  const std::set<std::string> gone(dropped.begin(), dropped.end());
  st.data.cols_to_drop.insert(st.data.cols_to_drop.end(), dropped.begin(), dropped.end());
  // Counts the names that remain over all column groups. A column in two groups counts twice,
  // which does not matter, as only zero is tested.
  std::size_t left = 0;
  if (st.data.col_dict.is_dict()) {
    ValueMap groups;
    for (const auto& [k, v] : st.data.col_dict.as_dict()) {
      Value::List keep;
      // A group whose value is not a sequence is stored back as an empty list.
      if (v.is_sequence())
        for (const auto& n : v.as_list())
          if (!gone.contains(n.as_string())) keep.push_back(n);
      left += keep.size();
      groups.set(k, Value::list(std::move(keep)));
    }
    st.data.col_dict = Value(std::move(groups));
  }
  // Ends the run here with a data error, before later phases meet an experiment without features.
  if (left == 0) raise<InvalidDataError>(std::string(kShiftNothingLeft));
}

}  // namespace vennelcore::experiment
