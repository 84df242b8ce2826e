#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/evolution/scoring/messages.h"

#include <algorithm>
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

Value fold_data(const Value& check_tmp_data, std::int64_t i, std::int64_t f) {
  const Value* v = check_tmp_data.is_dict() ? check_tmp_data.find(Value::tuple({i, f})) : nullptr;
  return v ? *v : Value::list();
}

// (names, gains) ordered by gain ascending, equal gains in table order.
template <class Row, class Name, class Gain>
std::pair<std::vector<std::string>, std::vector<double>> by_gain(const std::vector<Row>& rows, Name name,
                                                                 Gain gain) {
  std::vector<const Row*> order;
  for (const auto& r : rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(),
                   [&](const Row* a, const Row* b) { return gain(*a) < gain(*b); });
  std::pair<std::vector<std::string>, std::vector<double>> out;
  for (const Row* r : order) {
    out.first.push_back(name(*r));
    out.second.push_back(gain(*r));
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
  auto is_scored = [&](std::int64_t i) { return !(fold_data(check_tmp_data, i, 0) == Value::list()); };
  if (!pre_check)
    for (std::int64_t i = 0; i < total; ++i) scored += is_scored(i) ? 1 : 0;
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
      int pass[8] = {1, 1, 1, 1, 1, 1, 1, 1};
      ++pairs;
      const auto g1 = genes_of(a), g2 = genes_of(b);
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
          const auto s1 = by_gain(a.importance()->shorts, s, sg), s2 = by_gain(b.importance()->shorts, s, sg);
          const auto l1 = by_gain(a.importance()->longs, l, lg), l2 = by_gain(b.importance()->longs, l, lg);
          if (s1.first.size() == s2.first.size() &&
              std::set<std::string>(s1.first.begin(), s1.first.end()) ==
                  std::set<std::string>(s2.first.begin(), s2.first.end())) {
            pass[2] = 0;
            logging::loggerdebug(
                logger, fill(std::string(scoring_messages::kSameInteractions), lead({pass[1], pass[2]})));
          }
          if (s1.second == s2.second) {
            pass[3] = 0;
            logging::loggerdebug(
                logger, fill(std::string(scoring_messages::kSameGains), lead({pass[1], pass[2], pass[3]})));
          }
          if (l1.first == l2.first) {
            pass[4] = 0;
            logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameLInteractions),
                                              lead({pass[1], pass[2], pass[3], pass[4]})));
          }
          if (l1.second == l2.second) {
            pass[5] = 0;
            logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameLGains),
                                              lead({pass[1], pass[2], pass[3], pass[4], pass[5]})));
          }
        }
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
          if (d1.size() != d2.size() || !(d1 == d2) || (d1 == Value::list() && d2 == Value::list())) continue;
          pass[7] = 0;
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kIndivScored), {i, is_scored(i)}));
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kIndivScored), {j, is_scored(j)}));
          logging::loggerdebug(logger, fill(std::string(scoring_messages::kSameFoldData),
                                            {i, j, total, scored, f, pass[1], pass[2], pass[3], pass[4],
                                             pass[5], pass[6], pass[7]}));
        }
      }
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
