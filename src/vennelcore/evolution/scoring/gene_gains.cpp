#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/scoring/messages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/scoring/munge.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;

GeneCacheEntry* GenesCollection::find(const std::string& info_path) {
  for (auto& [k, e] : entries)
    if (k == info_path) return &e;
  return nullptr;
}

namespace {

// The gene ids an interaction name holds: the digits at its start and
// those after each "|".
std::vector<std::int64_t> named_gene_ids(const std::string& name) {
  std::vector<std::int64_t> ids;
  auto digits_at = [&](size_t pos) {
    size_t end = pos;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    return end;
  };
  size_t end = digits_at(0);
  if (end > 0) ids.push_back(std::stoll(name.substr(0, end)));
  for (size_t pos = name.find('|'); pos != std::string::npos; pos = name.find('|', pos + 1)) {
    end = digits_at(pos + 1);
    if (end > pos + 1) ids.push_back(std::stoll(name.substr(pos + 1, end - pos - 1)));
  }
  return ids;
}

void add_once(genes::GeneInfo& info, const std::string& key, const std::string& path) {
  auto& list = info[key];
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

}  // namespace

std::map<std::int64_t, std::vector<double>> get_gains_per_gene(const GainsView& individual) {
  for (const auto& name : individual.feature_names) {
    const std::string head = name.substr(0, name.find(utils::gene_id_postfix));
    if (head.empty() ||
        !std::all_of(head.begin(), head.end(), [](unsigned char c) { return std::isdigit(c); }))
      throw ValueError("invalid literal for int() with base 10: '" + head + "'");
  }
  std::set<std::int64_t> ids;
  for (const auto& g : individual.genes) ids.insert(g->index());
  std::map<std::int64_t, std::vector<double>> shares;
  for (const auto& [name, gain] : individual.importance) {
    if (!name) continue;
    const auto named = named_gene_ids(*name);
    for (auto id : named)
      if (ids.count(id)) shares[id].push_back(gain / static_cast<double>(named.size()));
  }
  return shares;
}

GenesCollectionPtr save_genes_times_gains(const std::string& tmp_dir, utils::TuneLevel tuning,
                                          std::int64_t num_folds, const std::vector<GainsView>& new_pop,
                                          GenesCollectionPtr genes_collection) {
  if (!genes_collection) genes_collection = std::make_shared<GenesCollection>();
  GenesCollection& c = *genes_collection;
  for (const auto& ind : new_pop)
    for (const auto& n : ind.feature_names)
      if (std::find(c.features_created.begin(), c.features_created.end(), n) == c.features_created.end())
        c.features_created.push_back(n);
  for (const auto& ind : new_pop) {
    const auto shares = get_gains_per_gene(ind);
    for (const auto& g : ind.genes) {
      if (!g->active()) continue;
      // Pass-through genes have no cache entry of their own; every other
      // gene's outputs are recorded, its gains keyed by its id.
      if (is_filter_gene(*g)) continue;
      for (std::int64_t f = 0; f < num_folds; ++f) {
        const CacheEntryPaths p = cache_entry_paths(tuning, tmp_dir, *g, f);
        if (c.find(p.info_path) == nullptr) {
          try {
            const Value info = storage::load_obj_unsafe<Value>(p.info_path);
            if (info.size() != 3) throw ValueError(std::string(scoring_messages::kInfoRecordSize));
            c.entries.emplace_back(p.info_path, GeneCacheEntry{.tuning = tuning,
                                                               .description = info.at(0),
                                                               .train_X_path = p.train_X_path,
                                                               .valid_X_path = p.valid_X_path,
                                                               .feature_desc_path = p.feature_desc_path,
                                                               .gene_store = info.at(1),
                                                               .munge_time = info.at(2).as_double(),
                                                               .gainslist = {}});
            if (tuning != utils::TuneLevel::LARGE) {
              std::error_code ec;
              if (!fs::remove(p.info_path, ec)) throw FileNotFoundError(p.info_path);
            }
          } catch (const FileNotFoundError&) {
            std::erase_if(c.entries, [&](const auto& e) { return e.first == p.info_path; });
            break;
          }
        }
        if (tuning == utils::TuneLevel::LARGE) {
          auto it = shares.find(g->index());
          c.find(p.info_path)->gainslist.push_back(it == shares.end() ? std::vector<double>{} : it->second);
        }
        add_once(g->info(), "train_X_path", p.train_X_path);
        add_once(g->info(), "valid_X_path", p.valid_X_path);
        add_once(g->info(), "feature_desc_path", p.feature_desc_path);
        add_once(g->info(), "info_path", p.info_path);
      }
    }
  }
  return genes_collection;
}

}  // namespace vennelcore::evolution
