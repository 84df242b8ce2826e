/*
 * Builds text tables that group recorded creation times and gains by gene description.
 * make_genes_summary calls sub_msg once per individual, the best first, then once for the records
 * left over. These calls share one list of reported paths: take skips a path already in it and
 * appends each one it reports, so a record counts in the first section that reaches it, and the
 * order of the calls decides which one that is. Within a section, Series gathers the records by
 * description, numbers flattens their values and stats_of reduces them to the figures of one row.
 */
#include "vennelcore/experiment/outputs/genes_summary.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/host/utils.h"

namespace vennelcore::experiment {

namespace {

struct Stats {
  double min = 0, max = 0, mean = 0, median = 0, std = 0;
};

// Works on its own copy because it sorts the values. Empty input gives five zeros. The deviation
// divides by n, not n - 1: the values 1, 2, 3, 6 give min 1, max 6, mean 3, median 2.5 and std
// sqrt(14 / 4), about 1.871.
Stats stats_of(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
  double ss = 0;
  for (double x : v) ss += (x - s.mean) * (x - s.mean);
  s.std = std::sqrt(ss / static_cast<double>(n));
  return s;
}

// In the default rounding mode nearbyint takes a tie to the even neighbour: 0.0625 becomes 62.5,
// then 62, and gives 0.062 where rounding half up would give 0.063.
double round3(double x) {
  return std::nearbyint(x * 1000.0) / 1000.0;
}

// Pads to at least w bytes and cuts nothing, so a header longer than its column pushes the
// following columns to the right.
std::string ljust(std::string s, std::size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

// Wrapping the value in a list hands flatten_list a list whether the record holds a single number
// or nested lists. Entries that are not numbers are dropped, so they do not enter the counts
// either.
std::vector<double> numbers(const Value& v) {
  std::vector<double> out;
  const Value flat = host::flatten_list(Value::list({v}));
  for (const auto& x : flat.as_list())
    if (x.is_number()) out.push_back(x.as_double());
  return out;
}

// Insertion-ordered description -> values.
struct Series {
  // The order in which descriptions first came, which becomes the row order; the map alone would
  // give them sorted.
  std::vector<std::string> keys;
  std::map<std::string, std::pair<std::vector<Value>, std::vector<Value>>> by_key;
  void add(const std::string& d, const Value& time, const Value& gains) {
    // An existing entry is left as it is, so a repeated description extends its two lists and gets
    // no second row.
    auto [it, fresh] = by_key.try_emplace(d);
    if (fresh) keys.push_back(d);
    it->second.first.push_back(time);
    it->second.second.push_back(gains);
  }
};

// A path the collection lacks is passed over without being marked as reported. A record of any
// length but 8 throws before the series or the list is touched.
void take(const ValueMap& coll, const std::string& path, std::vector<std::string>& info_paths,
          Series& series) {
  if (std::find(info_paths.begin(), info_paths.end(), path) != info_paths.end()) return;
  const Value* rec = coll.find(Value(path));
  if (!rec) return;
  const auto& items = rec->as_list();
  if (items.size() > 8) throw ValueError(std::string(kGeneRecordTooMany));
  if (items.size() < 8)
    throw ValueError(core::pyformat(kGeneRecordTooFew, Value(static_cast<std::int64_t>(items.size()))));
  series.add(items.at(1).as_string(), items.at(6), items.at(7));
  info_paths.push_back(path);
}

// Both numbers are converted before the division, so 5 values over 2 folds give 2.5 and not 2.
double per(std::size_t n, std::int64_t divisor) {
  return divisor == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(divisor);
}

}  // namespace

std::vector<std::string> sub_msg(std::int64_t num_validation_splits, std::int64_t epochs,
                                 const std::string& pop_type, const std::string& header1,
                                 const std::string& header2, const GenesSummaryIndividual* indiv,
                                 std::vector<std::string>& info_paths, const Value& genes_collection) {
  if (genes_collection.is_null()) return {""};
  const ValueMap& coll = genes_collection.as_dict();
  Series series;
  if (pop_type == "best" || pop_type == "rest") {
    // An individual's section without the individual has nothing to report from.
    if (indiv == nullptr) throw ValueError(core::pyformat(kGenesSectionWithoutIndividual, Value(pop_type)));
    for (const auto& gene : indiv->gene_info_paths)
      for (const auto& p : gene) take(coll, p, info_paths, series);
  } else {
    std::vector<std::string> keys;
    for (const auto& [k, v] : coll)
      if (k.is_string()) keys.push_back(k.as_string());
    for (const auto& k : keys)
      if (k != "features_created") take(coll, k, info_paths, series);
  }
  // Nothing is left to report here, either because there are no records or because earlier
  // sections took them all.
  if (series.keys.empty()) return {ljust(header2, 45)};
  std::vector<std::string> out{ljust(header1, 45) + " " + ljust("| Gene-Time Count", 17) + " " +
                               ljust("| Times (min|max|mean|median|std)", 33) + " " +
                               ljust("| Gene-Gain Count", 17) + " " +
                               ljust("| Gains (min|max|mean|median|std)", 33)};
  for (const auto& d : series.keys) {
    const auto& [times_v, gains_v] = series.by_key.at(d);
    std::vector<double> times, gains;
    for (const auto& t : times_v)
      for (double x : numbers(t)) times.push_back(x);
    for (const auto& g : gains_v)
      for (double x : numbers(g)) gains.push_back(x);
    const Stats ts = stats_of(times), gs = stats_of(gains);
    // Times are counted per fold, gains per fold and epoch: with 5 folds and 2 epochs, 10 times
    // and 30 gains show as 2.000 and 3.000.
    out.push_back(core::pyformat(
        " %45s %17.3f     %5.3f %5.3f %5.3f %5.3f %5.3f %17.3f     %5.3f %5.3f %5.3f %5.3f %5.3f",
        {Value(d), Value(per(times.size(), num_validation_splits)), Value(round3(ts.min)),
         Value(round3(ts.max)), Value(round3(ts.mean)), Value(round3(ts.median)), Value(round3(ts.std)),
         Value(per(gains.size(), num_validation_splits * epochs)), Value(round3(gs.min)),
         Value(round3(gs.max)), Value(round3(gs.mean)), Value(round3(gs.median)), Value(round3(gs.std))}));
  }
  return out;
}

std::vector<std::vector<std::string>> make_genes_summary(
    const std::string& experiment_id, std::int64_t num_validation_splits, std::int64_t epochs,
    const std::vector<GenesSummaryIndividual>& population, std::optional<std::int64_t> best_id,
    std::pair<std::int64_t, std::int64_t> train_shape, const Value& genes_collection,
    const std::string& now) {
  const std::string line = "#Experiment: " + experiment_id + ", " + now +
                           ", num_folds=" + std::to_string(num_validation_splits) +
                           ", epochs=" + std::to_string(epochs);
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> info_paths;
  // Two passes put the best individual first wherever it stands in the population, which also lets
  // it claim shared paths before the others. Without a best_id the first pass adds nothing and
  // every individual falls under "rest".
  for (const std::string pop_type : {"best", "rest"}) {
    for (std::size_t i = 0; i < population.size(); ++i) {
      const auto id = static_cast<std::int64_t>(i);
      const bool is_best = best_id && *best_id == id;
      if ((pop_type == "best") != is_best) continue;
      const auto& ind = population[i];
      const std::vector<Value> fields{Value(id), Value(train_shape.second), Value(ind.nfeatures),
                                      Value(ind.active_len)};
      // Both headers are built here because only sub_msg finds out whether there are rows to go
      // under the first or the second must stand alone.
      const std::string h1 =
          core::pyformat(pop_type == "best" ? "#Genes in Best Indiv #%d: oCols=%d nCols=%d active_len=%d"
                                            : "#Genes left in Indiv #%d: oCols=%d nCols=%d active_len=%d",
                         fields);
      const std::string h2 =
          core::pyformat(pop_type == "best" ? "#No Genes in Best Indiv #%d: oCols=%d nCols=%d active_len=%d"
                                            : "#No Genes left in Indiv #%d: oCols=%d nCols=%d active_len=%d",
                         fields);
      std::vector<std::string> section{line};
      for (auto& l :
           sub_msg(num_validation_splits, epochs, pop_type, h1, h2, &ind, info_paths, genes_collection))
        section.push_back(std::move(l));
      out.push_back(std::move(section));
    }
  }
  // Must run last: by now info_paths holds all that the individuals reported, and this section
  // takes what remains.
  std::vector<std::string> other{line};
  for (auto& l : sub_msg(num_validation_splits, epochs, "other", "#Genes not in Final Population",
                         "#No Genes out of Final Population", nullptr, info_paths, genes_collection))
    other.push_back(std::move(l));
  out.push_back(std::move(other));
  return out;
}

}  // namespace vennelcore::experiment
