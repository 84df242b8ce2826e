/*
 * Holds the time-series settings that genes share and turns them into the parameters of one gene.
 * TimeSeriesGeneInfo::make prepares a record, while fields and from_values convert it to and from
 * a list of values in a fixed order. set_param_time_gene copies the fields a class accepts into
 * its parameters, then may replace the lag sizes and adds settings specific to some classes. It
 * draws partly from the caller's generator and partly from the process-wide ones, so the order of
 * its draws affects reproducibility. Lag windows come from a provider that must be registered
 * before a gene asks for them.
 */
#include "vennelcore/genes/time_params.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/messages.h"

namespace vennelcore::genes {

using core::Value;
using core::ValueMap;

namespace {

// The mutex and the provider are function-local statics, created on first use, so registration
// works even during the start-up of other static objects.
std::mutex& provider_mutex() {
  static std::mutex m;
  return m;
}
LagWindowsProvider& provider() {
  static LagWindowsProvider p;
  return p;
}

bool is_one_of(const GeneClass& cls, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return cls.name == n; });
}

}  // namespace

namespace {

// A null pointer becomes a null value, which object_of turns back into a null pointer.
Value object_value(const std::shared_ptr<core::ValueObject>& p) {
  return p ? Value(p) : Value();
}
template <class T>
Value opt_value(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}
Value texts_value(const std::vector<std::string>& v) {
  Value::List items;
  for (const auto& s : v) items.emplace_back(s);
  return Value::list(std::move(items));
}
Value ints_value(const std::vector<std::int64_t>& v) {
  Value::List items;
  for (const auto k : v) items.emplace_back(k);
  return Value::list(std::move(items));
}

[[noreturn]] void bad_field(const char* name, const Value& v) {
  raise<TypeError>(fmt::format(fmt::runtime(messages::kBadTimeSeriesField), name, py_repr(v)));
}
// Null is accepted as "no object", but an object of another type raises TypeError instead of
// quietly becoming null.
template <class T>
std::shared_ptr<T> object_of(const char* name, const Value& v) {
  if (v.is_null()) return nullptr;
  auto p = v.is_object() ? std::dynamic_pointer_cast<T>(v.as_object()) : nullptr;
  if (!p) bad_field(name, v);
  return p;
}
// Has no null branch, unlike the readers for numbers and texts, because the fields read with it
// are not optional.
std::int64_t int_of(const char* name, const Value& v) {
  if (!v.is_integral()) bad_field(name, v);
  return v.as_int();
}
std::optional<double> number_of(const char* name, const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) bad_field(name, v);
  return v.as_double();
}
std::optional<std::string> text_of(const char* name, const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) bad_field(name, v);
  return v.as_string();
}
std::vector<std::string> texts_of(const char* name, const Value& v) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_sequence()) bad_field(name, v);
  for (const Value& e : v.as_sequence()) out.push_back(*text_of(name, e));
  return out;
}
// Null and an empty sequence both read as an empty list; a single element of the wrong type
// rejects the whole field.
std::vector<std::int64_t> ints_of(const char* name, const Value& v) {
  std::vector<std::int64_t> out;
  if (v.is_null()) return out;
  if (!v.is_sequence()) bad_field(name, v);
  for (const Value& e : v.as_sequence()) out.push_back(int_of(name, e));
  return out;
}

}  // namespace

// The order is a contract: from_values reads by position, so a field added or moved here must
// change there too, along with kFieldCount. The names also serve as parameter names in
// set_param_time_gene, which matches them against what a class accepts.
std::vector<std::pair<std::string, Value>> TimeSeriesGeneInfo::fields() const {
  return {{"dtlabel_encoder", object_value(dtlabel_encoder)},
          {"tgc", texts_value(tgc)},
          {"pred_gap", pred_gap},
          {"pred_periods", pred_periods},
          {"lag_sizes", ints_value(lag_sizes)},
          {"lag_feature", opt_value(lag_feature)},
          {"target", opt_value(target)},
          {"alpha", opt_value(alpha)},
          {"orders", ints_value(orders)},
          {"nan_value", opt_value(nan_value)},
          {"mfr", opt_value(mfr)},
          {"n_jobs", n_jobs},
          {"tsp", object_value(tsp)},
          {"holdout_predictions_timebank", holdout_predictions_timebank}};
}

TimeSeriesGeneInfo TimeSeriesGeneInfo::from_values(const std::vector<Value>& v) {
  // Checked first, since the fixed indices up to 13 below would otherwise run past the end of a
  // short list.
  if (v.size() != kFieldCount)
    raise<ValueError>(fmt::format(fmt::runtime(messages::kBadTimeSeriesFieldCount), v.size(), kFieldCount));
  TimeSeriesGeneInfo t;
  t.dtlabel_encoder = object_of<transformers::DateTimeLabelEncoder>("dtlabel_encoder", v[0]);
  t.tgc = texts_of("tgc", v[1]);
  t.pred_gap = int_of("pred_gap", v[2]);
  t.pred_periods = int_of("pred_periods", v[3]);
  t.lag_sizes = ints_of("lag_sizes", v[4]);
  t.lag_feature = text_of("lag_feature", v[5]);
  t.target = text_of("target", v[6]);
  t.alpha = number_of("alpha", v[7]);
  t.orders = ints_of("orders", v[8]);
  t.nan_value = number_of("nan_value", v[9]);
  // Has three states: null leaves it unset, which differs from false.
  if (!v[10].is_null()) {
    if (!v[10].is_bool()) bad_field("mfr", v[10]);
    t.mfr = v[10].as_bool();
  }
  t.n_jobs = int_of("n_jobs", v[11]);
  t.tsp = object_of<transformers::TimeSeriesInfo>("tsp", v[12]);
  // A null here reads as 0. The stored number is used and not the current configuration, which
  // only make consults; orders are likewise taken as they are, without sorting or trimming.
  t.holdout_predictions_timebank = number_of("holdout_predictions_timebank", v[13]).value_or(0);
  return t;
}

TimeSeriesGeneInfo TimeSeriesGeneInfo::make(Args a) {
  TimeSeriesGeneInfo t;
  t.dtlabel_encoder = std::move(a.dtlabel_encoder);
  t.tgc = std::move(a.tgc);
  // Keeps the smallest orders, at most one per lag size: orders 3, 1, 2 with two lag sizes become
  // 1, 2. This has to happen before lag_sizes is moved out of `a`, after which its size would no
  // longer be the real one.
  std::sort(a.orders.begin(), a.orders.end());
  a.orders.resize(std::min(a.orders.size(), a.lag_sizes.size()));
  t.pred_gap = a.pred_gap;
  t.pred_periods = a.pred_periods;
  t.lag_sizes = std::move(a.lag_sizes);
  t.lag_feature = std::move(a.lag_feature);
  t.target = std::move(a.target);
  t.alpha = a.alpha;
  t.orders = std::move(a.orders);
  t.nan_value = a.nan_value;
  t.mfr = a.mfr;
  t.n_jobs = a.n_jobs;
  t.tsp = std::move(a.tsp);
  t.holdout_predictions_timebank = config::config().get_double("time_series_holdout_predictions_timebank");
  return t;
}

// Replaces an earlier provider. The lock pairs with the one set_param_time_gene takes to copy it.
void set_lag_windows_provider(LagWindowsProvider p) {
  std::lock_guard lock(provider_mutex());
  provider() = std::move(p);
}

const std::vector<std::string>& lag_aggregate_names() {
  static const std::vector<std::string> names = {"min",  "max",      "mean",   "std",
                                                 "skew", "kurtosis", "median", "sum"};
  return names;
}

// Fills `params` in place and returns the same reference. Other column types, or a time column
// without a record, pass the first block by; the date classes at the end are handled with or
// without a record.
ValueMap& set_param_time_gene(const GeneClass& cls, const std::string& coltype,
                              const TimeSeriesGeneInfo* tsgi, RndOrSeed rnd_arg, ValueMap& params,
                              const std::vector<std::string>& numerics, bool default_gene) {
  if (coltype == "time_column" && tsgi != nullptr) {
    std::optional<core::RandomState> own;
    core::RandomState* rnd = nullptr;
    // A seed makes a private generator that lives until this function returns. A passed generator
    // is used directly, so the caller sees it advance.
    if (auto* seed = std::get_if<std::int64_t>(&rnd_arg))
      rnd = &own.emplace(*seed);
    else
      rnd = std::get<core::RandomState*>(rnd_arg);
    // No generator (a default gene made without a seed): the parameters that
    // need no draw are still set; the first draw fails.
    auto draws = [rnd]() -> core::RandomState& {
      if (rnd == nullptr) raise<AttributeError>(std::string(messages::kNoGenerator));
      return *rnd;
    };

    for (const auto& [name, value] : tsgi->fields()) {
      // Parameters the class has a mutation for are left alone, so a value already in `params` is
      // not overwritten by the record's.
      if (!cls.accepts(name) || cls.find_mutation(name)) continue;
      if (name == "tgc" && value.is_sequence() && value.size() > 1 && !default_gene) {
        const Value::List& groups = value.as_sequence();
        const std::int64_t n = static_cast<std::int64_t>(groups.size());
        // With three groups randint gives 0 to 2, so one to three of them are drawn, without
        // repeats.
        const std::int64_t s = draws().randint(0, n) + 1;
        Value::List drawn;
        for (std::int64_t i : draws().choice(n, s, false))
          drawn.push_back(groups[static_cast<std::size_t>(i)]);
        std::stable_sort(drawn.begin(), drawn.end(),
                         [](const Value& a, const Value& b) { return core::py_less(a, b); });
        // The record's first group is put back if the draw missed it. From A, B, C a draw of C and
        // B is sorted to B, C and becomes A, B, C. The size cannot exceed the full list, since
        // drawing every group includes the first.
        if (std::none_of(drawn.begin(), drawn.end(), [&](const Value& g) { return g == groups.front(); }))
          drawn.insert(drawn.begin(), groups.front());
        params.set(Value(name), Value::list(std::move(drawn)));
      } else {
        params.set(Value(name), value);
      }
    }

    // A copy: the record is shared by every gene made from it.
    Value::List candidates;
    // Sizes already among the parameters win over the record's, which serve when there are none or
    // they are not a sequence.
    if (const Value* own_sizes = params.find(Value("lag_sizes")); own_sizes && own_sizes->is_sequence())
      candidates = own_sizes->as_sequence();
    else
      candidates = ints_value(tsgi->lag_sizes).as_sequence();

    auto&& cfg = config::config();
    core::RandomState& np_global = core::process_rng().numpy();
    const std::int64_t max_sampled = cfg.get_int("max_sampled_lag_sizes");
    // Only a list longer than the limit is sampled. The picks are distinct positions drawn from
    // the process generator, not the gene's own, and are sorted because the draw returns them in
    // no set order.
    if (cls.accepts("lag_sizes") && cfg.get_bool("sample_lag_sizes") &&
        static_cast<std::int64_t>(candidates.size()) > max_sampled) {
      std::vector<std::int64_t> picked;
      for (std::int64_t i :
           np_global.choice(static_cast<std::int64_t>(candidates.size()), max_sampled, false))
        picked.push_back(candidates[static_cast<std::size_t>(i)].as_int());
      std::sort(picked.begin(), picked.end());
      candidates.assign(picked.begin(), picked.end());
    }
    if (!default_gene) {
      // Drawn for every non-default time gene, before the class is looked at. Moving it inside the
      // condition would shift all later draws of the process generator.
      const double u = np_global.random_sample();
      if (u < cfg.get_double("prob_default_lags") &&
          is_one_of(cls, {"EwmaLagsGene", "LagsAggregatesGene", "LagsInteractionGene"})) {
        // The provider is copied under the lock and called outside it, so a slow call does not
        // block others and one that registers a new provider does not deadlock.
        LagWindowsProvider windows_of;
        {
          std::lock_guard lock(provider_mutex());
          windows_of = provider();
        }
        if (!windows_of) raise<RuntimeError>(std::string(messages::kTimeSeriesHook));
        std::vector<std::vector<std::int64_t>> windows;
        // Without `tsp` no windows are produced and the candidates stay as they were, but a
        // provider must still be registered to get this far.
        if (tsgi->tsp) windows = windows_of(*tsgi->tsp, tsgi->pred_gap, tsgi->pred_periods, 1);
        // For EwmaLagsGene windows of one or two lags are discarded; if none remains, the earlier
        // candidates are kept.
        if (cls.name == "EwmaLagsGene")
          std::erase_if(windows, [](const std::vector<std::int64_t>& w) { return w.size() <= 2; });
        if (!windows.empty()) {
          const auto& w = core::process_rng().python().choice(windows);
          candidates.assign(w.begin(), w.end());
        }
      }
    }
    // Written back only if the parameter is already there, so a class that takes no lag_sizes is
    // not given any. An empty list leaves the old value.
    if (params.contains(Value("lag_sizes")) && !candidates.empty())
      params.set(Value("lag_sizes"), Value::list(candidates));

    // The orders stay the record's, worked out from the full lag list: a
    // sampled list too short for them fails when the transformer is built.

    if (cls.name == "LagsInteractionGene") {
      // The pair is drawn without repeats and needs two lags, so a lone 7 becomes 7, 8. As
      // lag_sizes was stored above, the added lag serves only the interaction.
      if (candidates.size() == 1) candidates.emplace_back(candidates.front().as_int() + 1);
      // Drawn from the list itself: an empty one fails as that draw does.
      std::vector<std::int64_t> sizes;
      for (const Value& c : candidates) sizes.push_back(c.as_int());
      // The pair keeps the order it was drawn in, which matters for "-" and "/".
      const std::vector<std::int64_t> ab = draws().choice(std::span<const std::int64_t>(sizes), 2, false);
      static const char* const kOps[] = {"-", "+", "*", "/"};
      // Matched to kOps by position and summing to 1: "-" comes up half the time and "/" three
      // times in ten. The count of 4 in the draw must follow the length of both arrays.
      static const double kOpProbs[] = {0.5, 0.1, 0.1, 0.3};
      const std::int64_t op = draws().choice_one(4, true, std::span<const double>(kOpProbs));
      params.set(Value("lag_interactions"),
                 Value::list({Value(std::make_shared<LagsInteraction>(ab[0], ab[1], kOps[op]))}));
    } else if (cls.name == "LagsGene" || cls.name == "EwmaLagsGene") {
      std::vector<std::string> others;
      for (const std::string& c : numerics) {
        // Compared with the record's full group list, so a grouping column is excluded even if the
        // draw above left it out of this gene's groups.
        const bool grouped = std::find(tsgi->tgc.begin(), tsgi->tgc.end(), c) != tsgi->tgc.end();
        if (!grouped) others.push_back(c);
      }
      if (!others.empty()) {
        const double p = cfg.get_double("prob_lag_non_targets");
        const double probs[] = {p, 1.0 - p};
        // Index 0 comes up with probability p, and only then does a non-target column become the
        // lag feature. The process generator decides whether, the gene's generator decides which,
        // so without the latter this can raise.
        if (np_global.choice_one(2, true, std::span<const double>(probs)) == 0) {
          const std::int64_t pick = draws().choice_one(static_cast<std::int64_t>(others.size()));
          params.set(Value("lag_feature"), Value(others[static_cast<std::size_t>(pick)]));
        }
      }
    } else if (cls.name == "LagsAggregatesGene") {
      // All the aggregate names are set, with no draw.
      Value::List names;
      for (const std::string& n : lag_aggregate_names()) names.emplace_back(n);
      params.set(Value("aggregates"), Value::list(std::move(names)));
    }
  }
  if ((coltype == "date" || coltype == "datetime") &&
      is_one_of(cls, {"DateGene", "DateTimeGene", "HolidayGene"})) {
    // Without a record the encoder is set to none explicitly, so the key is present either way.
    params.set(Value("encoder"), tsgi ? object_value(tsgi->dtlabel_encoder) : Value::none());
    params.set(Value("datetime_format"), Value::none());
  }
  return params;
}

}  // namespace vennelcore::genes
