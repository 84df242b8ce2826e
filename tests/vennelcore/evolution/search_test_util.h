/*
 * Captures what the search logs and builds small individuals that a test can recognise later.
 * Records pass from the logger through its handler into a vector in the order they were logged,
 * and tests then filter them by level or compare their text. Individuals are registered by address
 * when made, so one that the search bred itself is not in the map and is reported as "?", which
 * lets tests tell offspring from parents.
 */
#pragma once
// Shared helpers of the feature-search tests: a logger that keeps its records.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::evolution::testing {

struct Collect : logging::Handler {
  std::vector<logging::LogRecord> records;
  void emit(const logging::LogRecord& r, const std::string&) override { records.push_back(r); }
};

// A fresh logger at every level that writes only into `sink`.
struct CollectingLogger {
  CollectingLogger() {
    // The counter gives each collector its own logger name, so one test's records do not mix with
    // another's.
    static int n = 0;
    logger = logging::get_logger("evolution_test_" + std::to_string(n++));
    logger->set_level(9);
    logger->propagate = false;
    sink = std::make_shared<Collect>();
    logger->add_handler(sink);
  }
  // A level selects exact matches, not that level and above; any negative value takes all records.
  std::vector<std::string> messages(int levelno = -1) const {
    std::vector<std::string> m;
    for (auto& r : sink->records) {
      if (levelno < 0 || r.levelno == levelno) m.push_back(r.message);
    }
    return m;
  }
  // Compares the whole message, so a prefix or fragment does not match.
  bool has(const std::string& text) const {
    for (auto& r : sink->records) {
      if (r.message == text) return true;
    }
    return false;
  }
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<Collect> sink;
};

// Individuals over the small test columns with names, a chosen number of
// active genes (1 to 5) and a score.
struct Named {
  std::map<const Individual*, std::string> names;
  std::shared_ptr<genes::GenePool> pool;
  std::vector<IndividualPtr> keep;

  IndividualPtr make(const std::string& name, std::optional<double> score, std::size_t ngenes = 3,
                     std::int64_t seed = 7) {
    if (!pool) pool = std::make_shared<genes::GenePool>(library_pool());
    IndividualPtr i = make_individual(*pool, seed, false);
    const GenePtr genes[] = {filter_gene("x1"), filter_gene("x2"), filter_gene("x3"), frequent_gene("c1"),
                             frequent_gene("c2")};
    // Genes are added in the fixed order above: 3 gives the filter genes x1 to x3, 4 adds c1, and
    // anything over 5 stops at 5.
    for (std::size_t k = 0; k < ngenes && k < 5; ++k) i->genome.add(genes[k], "", false);
    if (score) {
      i->set_score(*score);
      i->set_score_sd(0.01);
    }
    i->special_parms() = core::Value::dict({{core::Value("booster"), core::Value("gbtree")}});
    names[i.get()] = name;
    keep.push_back(i);  // alive, so that no later individual takes its address
    return i;
  }
  // Replaces the whole dictionary, so other keys set earlier are lost.
  static void set_booster(Individual& i, const std::string& b) {
    i.special_parms() = core::Value::dict({{core::Value("booster"), core::Value(b)}});
  }
  std::string name_of(const IndividualPtr& i) const {
    auto it = names.find(i.get());
    return it == names.end() ? "?" : it->second;
  }
  std::vector<std::string> of(const Population& pop) const {
    std::vector<std::string> out;
    for (const auto& i : pop) out.push_back(name_of(i));
    return out;
  }
};

}  // namespace vennelcore::evolution::testing
