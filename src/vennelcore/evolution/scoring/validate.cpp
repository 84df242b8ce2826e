/*
 * Tells whether a LARGE-tuned population holds individuals that are copies of one another in some
 * respect. The outer function runs the body inside a named debug call; the body walks the pairs of
 * positions and keeps one row of flags per pair, which both the log lines and the returned answer
 * draw on. Gene keys are compared in either mode. The importance tables, cache paths and fold data
 * are compared just in the full check, with by_gain putting the tables into a comparable order and
 * fold_data looking up the training stage's output.
 */
#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/evolution/scoring/messages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

std::string fill(std::string_view format, std::vector<Value> args) {
  return core::pyformat(format, args);
}

// A map that is no dict and a key that is absent both give an empty list, so callers see one form
// of "no data" and need no separate null test.
Value fold_data(const Value& check_tmp_data, std::int64_t i, std::int64_t f) {
  const Value* v = check_tmp_data.is_dict() ? check_tmp_data.find(Value::tuple({i, f})) : nullptr;
  return v ? *v : Value::list();
}

// A name column and its gain column of the importance frame, as long as
// the frame (its cells past the end of the list missing), ordered by gain
// ascending: equal gains in frame order, missing gains last. A missing name
// equals another missing name; a missing gain equals nothing.
struct ByGain {
  std::vector<std::optional<std::string>> names;
  std::vector<double> gains;
};

// Sorts row indices instead of the two columns, so a name and its gain move together. For example,
// gains 3, NaN, 1 with nrows 4 are padded to 3, NaN, 1, NaN and come out in row order 2, 0, 1, 3.
template <class Row, class Name, class Gain>
ByGain by_gain(const std::vector<Row>& rows, std::size_t nrows, Name name, Gain gain) {
  ByGain col;
  for (const auto& r : rows) {
    col.names.emplace_back(name(r));
    col.gains.push_back(gain(r));
  }
  col.names.resize(nrows);
  col.gains.resize(nrows, std::numeric_limits<double>::quiet_NaN());
  std::vector<std::size_t> order(nrows);
  for (std::size_t k = 0; k < nrows; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double ga = col.gains[a], gb = col.gains[b];
    // A plain less-than on NaN would break the strict weak ordering that std::stable_sort
    // requires. Here NaN ranks after every number and level with another NaN, so the stable sort
    // keeps missing gains in frame order.
    if (std::isnan(gb)) return !std::isnan(ga);
    return !std::isnan(ga) && ga < gb;
  });
  ByGain out;
  for (std::size_t k : order) {
    out.names.push_back(col.names[k]);
    out.gains.push_back(col.gains[k]);
  }
  return out;
}

}  // namespace

static std::optional<bool> validate_individuals_body(utils::TuneLevel tuning, std::int64_t num_validation_splits,
                                                    const Population& new_pop, const Value& check_tmp_data,
                                                    bool pre_check, const logging::LoggerArg& logger) {
  if (tuning != utils::TuneLevel::LARGE) return std::nullopt;
  const auto total = static_cast<std::int64_t>(new_pop.size());
  logging::loggerdebug(logger, fill(std::string(scoring_messages::kValidateBegin), {pre_check, total}));
  bool different = true;
  std::int64_t pairs = 0, scored = 0;
  // Fold 0 alone decides whether an individual counts as scored; an empty list stored there counts
  // the same as no entry.
  auto is_scored = [&](std::int64_t i) { return !(fold_data(check_tmp_data, i, 0) == Value::list()); };
  if (!pre_check)
    for (std::int64_t i = 0; i < total; ++i) scored += is_scored(i) ? 1 : 0;
  // Sorting makes the comparison independent of gene order, while repeats still count: b, a equals
  // a, b, but a, a, b does not.
  auto genes_of = [](const Individual& ind) {
    std::vector<std::string> keys;
    for (const GenePtr& g : ind.genome.iter_active()) keys.push_back(g->key());
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  for (std::int64_t i = 0; i < total; ++i) {
    for (std::int64_t j = i + 1; j < total; ++j) {
      const Individual& a = *new_pop[static_cast<size_t>(i)];
      const Individual& b = *new_pop[static_cast<size_t>(j)];
      // A flag of 1 means the pair differs in that respect and 0 means it is the same. Index 0
      // takes no part, so the indices 1 to 7 match the order of the checks below.
      int pass[8] = {1, 1, 1, 1, 1, 1, 1, 1};
      ++pairs;
      const auto g1 = genes_of(a), g2 = genes_of(b);
      // Builds the arguments shared by the pair messages: both positions, the population size and
      // the scored count, then the flags settled so far. Each later check passes one flag more, so
      // its format needs one placeholder more.
      auto lead = [&](std::vector<Value> more) {
        std::vector<Value> v{i, j, total, scored};
        v.insert(v.end(), more.begin(), more.end());
        return v;
      };
      if (g1 == g2) {
        pass[1] = 0;
        logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameGenes), lead({pass[1]})));
        logging::loggerdata(logger, fill(std::string(scoring_messages::kGenomeData),
                                         {i, static_cast<std::int64_t>(g1.size()), a.genome.repr()}));
        logging::loggerdata(logger, fill(std::string(scoring_messages::kGenomeData),
                                         {j, static_cast<std::int64_t>(g2.size()), b.genome.repr()}));
      }
      if (!pre_check) {
        // The full check is for scored individuals: each carries its table.
        if (!a.importance() || !b.importance())
          throw TypeError(std::string(scoring_messages::kNotSubscriptable));
        {
          auto s = [](const auto& r) { return r.Interaction; };
          auto sg = [](const auto& r) { return r.Gain; };
          auto l = [](const auto& r) { return r.LInteraction; };
          auto lg = [](const auto& r) { return r.LGain; };
          const ExtendedImportance &ia = *a.importance(), &ib = *b.importance();
          const auto s1 = by_gain(ia.shorts, ia.nrows(), s, sg), s2 = by_gain(ib.shorts, ib.nrows(), s, sg);
          const auto l1 = by_gain(ia.longs, ia.nrows(), l, lg), l2 = by_gain(ib.longs, ib.nrows(), l, lg);
          using NameSet = std::set<std::optional<std::string>>;
          // Short names are compared as sets plus the row count, so neither gain order nor the
          // number of repeats matters: a, a, b matches a, b, b. The padding enters the set as one
          // missing name.
          if (s1.names.size() == s2.names.size() &&
              NameSet(s1.names.begin(), s1.names.end()) == NameSet(s2.names.begin(), s2.names.end())) {
            pass[2] = 0;
            logging::loggerdebug(
                logger, fill(std::string(scoring_messages::kSameInteractions), lead({pass[1], pass[2]})));
          }
          // Gains must agree position by position after sorting. As NaN equals nothing, a single
          // missing or padded gain on either side keeps this flag at 1.
          if (s1.gains == s2.gains) {
            pass[3] = 0;
            logging::loggerdebug(
                logger, fill(std::string(scoring_messages::kSameGains), lead({pass[1], pass[2], pass[3]})));
          }
          // Unlike the short names, the long ones are compared as sequences in gain order, so the
          // same names ranked differently count as different.
          if (l1.names == l2.names) {
            pass[4] = 0;
            logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameLInteractions),
                                              lead({pass[1], pass[2], pass[3], pass[4]})));
          }
          if (l1.gains == l2.gains) {
            pass[5] = 0;
            logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameLGains),
                                              lead({pass[1], pass[2], pass[3], pass[4], pass[5]})));
          }
        }
        // A gene without the key still adds an empty list, which keeps the positions of the genes
        // after it. The lists stay in genome order, so the same paths in another order do not
        // match.
        auto paths = [](const Individual& ind) {
          std::vector<std::vector<std::string>> out;
          for (const GenePtr& g : ind.genome.iter_active()) {
            const auto& info = g->info();
            out.push_back(info.contains("info_path") ? info.at("info_path") : std::vector<std::string>{});
          }
          return out;
        };
        if (paths(a) == paths(b)) {
          pass[6] = 0;
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameGenespaths),
                                            lead({pass[1], pass[2], pass[3], pass[4], pass[5], pass[6]})));
        }
        for (std::int64_t f = 0; f < num_validation_splits; ++f) {
          const Value d1 = fold_data(check_tmp_data, i, f), d2 = fold_data(check_tmp_data, j, f);
          // Two empty lists are equal too, so without the last test a fold that neither individual
          // has data for would be reported as shared.
          if (d1.size() != d2.size() || !(d1 == d2) || (d1 == Value::list() && d2 == Value::list())) continue;
          pass[7] = 0;
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kIndivScored), {i, is_scored(i)}));
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kIndivScored), {j, is_scored(j)}));
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameFoldData),
                                            {i, j, total, scored, f, pass[1], pass[2], pass[3], pass[4],
                                             pass[5], pass[6], pass[7]}));
        }
      }
      // One matching respect in one pair settles the answer for the whole population; the loop
      // goes on so that the remaining pairs are still logged.
      if (std::any_of(pass + 1, pass + 8, [](int p) { return p == 0; })) different = false;
    }
  }
  logging::loggerdebug(logger, fill(std::string(scoring_messages::kValidateEnd),
                                    {pre_check, total, scored, pairs, different}));
  return different;
}

std::optional<bool> validate_individuals(utils::TuneLevel tuning, std::int64_t num_validation_splits,
                                         const Population& new_pop, const Value& check_tmp_data,
                                         bool pre_check, const logging::LoggerArg& logger) {
  return process::debugextra_call("validate_individuals", logger, [&] {
    return validate_individuals_body(tuning, num_validation_splits, new_pop, check_tmp_data, pre_check, logger);
  });
}

}  // namespace vennelcore::evolution
