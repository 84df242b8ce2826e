#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/scoring/messages.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/scoring/munge.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/process/wrappers.h"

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
  // A run of digits too long for an id still counts as a named id; it names
  // no gene of the genome, so it takes a value no gene has.
  auto id_of = [&](size_t from, size_t to) -> std::int64_t {
    if (to - from > 18) return std::numeric_limits<std::int64_t>::min();
    return std::stoll(name.substr(from, to - from));
  };
  size_t end = digits_at(0);
  if (end > 0) ids.push_back(id_of(0, end));
  for (size_t pos = name.find('|'); pos != std::string::npos; pos = name.find('|', pos + 1)) {
    end = digits_at(pos + 1);
    if (end > pos + 1) ids.push_back(id_of(pos + 1, end));
  }
  return ids;
}

void add_once(genes::GeneInfo& info, const std::string& key, const std::string& path) {
  auto& list = info[key];
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

// The four paths of an entry, kept for the process by what they are made of:
// the directory and the training side's key text, which holds the gene's key,
// the fold, the tuning level and the fold data's generation. A changed gene
// or rewritten fold data gives another key text, so never a kept entry.
class EntryPathsMemo {
 public:
  CacheEntryPaths get(utils::TuneLevel tuning, const std::string& tmp_dir, const std::string& gene_key,
                      std::int64_t fold, const std::string& generation) {
    const std::string train_key = cache_key_text(tuning, gene_key, fold, generation, true);
    std::string memo_key = tmp_dir;
    memo_key += '\0';
    memo_key += train_key;
    std::lock_guard lock(mutex_);
    if (auto it = paths_.find(memo_key); it != paths_.end()) return it->second;
    if (paths_.size() >= kMaxEntries) paths_.clear();
    CacheEntryPaths p = cache_entry_paths_of_keys(tmp_dir, train_key,
                                                  cache_key_text(tuning, gene_key, fold, generation, false));
    paths_.emplace(std::move(memo_key), p);
    return p;
  }

 private:
  static constexpr std::size_t kMaxEntries = 1 << 14;
  std::mutex mutex_;
  std::unordered_map<std::string, CacheEntryPaths> paths_;
};

EntryPathsMemo& entry_paths_memo() {
  static EntryPathsMemo memo;
  return memo;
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

static GenesCollectionPtr save_genes_times_gains_body(const std::string& tmp_dir, utils::TuneLevel tuning,
                                                      std::int64_t num_folds, const std::vector<GainsView>& new_pop,
                                                      GenesCollectionPtr genes_collection) {
  if (!genes_collection) genes_collection = std::make_shared<GenesCollection>();
  GenesCollection& c = *genes_collection;
  {
    // Wide data give tens of thousands of names: membership by hash.
    std::unordered_set<std::string> created(c.features_created.begin(), c.features_created.end());
    for (const auto& ind : new_pop)
      for (const auto& n : ind.feature_names)
        if (created.insert(n).second) c.features_created.push_back(n);
  }
  // The collection's entries by info path, kept in step with its list.
  std::unordered_map<std::string, std::size_t> entry_at;
  const auto index_entries = [&] {
    entry_at.clear();
    for (std::size_t k = 0; k < c.entries.size(); ++k) entry_at.emplace(c.entries[k].first, k);
  };
  index_entries();
  const auto find_entry = [&](const std::string& info_path) -> GeneCacheEntry* {
    const auto it = entry_at.find(info_path);
    return it == entry_at.end() ? nullptr : &c.entries[it->second].second;
  };
  // No fold file changes during the call: each fold's generation is read
  // once. With cache traces on, every path is named afresh, writing its trace.
  const bool traced = config::config().get("debug_feature_cache_files").truthy();
  std::vector<std::string> generations;
  for (std::int64_t f = 0; f < num_folds && !traced; ++f)
    generations.push_back(data_generation_id(tuning, tmp_dir, f));
  // Without traces (naming a path then writes nothing) the info records not
  // collected yet are read side by side first; the loop below takes each in
  // its order, a read's error where it would have read that file.
  std::unordered_map<std::string, std::size_t> read_of;
  std::vector<std::string> to_read;
  for (const auto& ind : new_pop)
    for (const auto& g : ind.genes) {
      if (traced || !g->active() || is_filter_gene(*g) || num_folds <= 0) continue;
      const std::string gene_key = g->key_no_random_state_or_output_features_to_drop();
      for (std::int64_t f = 0; f < num_folds; ++f) {
        const CacheEntryPaths p =
            entry_paths_memo().get(tuning, tmp_dir, gene_key, f, generations[static_cast<std::size_t>(f)]);
        if (find_entry(p.info_path) == nullptr && read_of.emplace(p.info_path, to_read.size()).second)
          to_read.push_back(p.info_path);
      }
    }
  std::vector<Value> infos(to_read.size());
  const std::vector<std::exception_ptr> read_errors = framekit::parallel_tasks_keeping_errors(
      to_read.size(), [&](std::size_t k) { infos[k] = storage::load_obj_unsafe<Value>(to_read[k]); });
  const auto read_info = [&](const std::string& info_path) {
    const auto it = read_of.find(info_path);
    if (it == read_of.end()) return storage::load_obj_unsafe<Value>(info_path);
    if (read_errors[it->second]) std::rethrow_exception(read_errors[it->second]);
    return infos[it->second];
  };
  for (const auto& ind : new_pop) {
    const auto shares = get_gains_per_gene(ind);
    for (const auto& g : ind.genes) {
      if (!g->active()) continue;
      // Pass-through genes have no cache entry of their own; every other
      // gene's outputs are recorded, its gains keyed by its id.
      if (is_filter_gene(*g)) continue;
      const std::string gene_key =
          traced || num_folds <= 0 ? std::string() : g->key_no_random_state_or_output_features_to_drop();
      for (std::int64_t f = 0; f < num_folds; ++f) {
        const CacheEntryPaths p = traced ? cache_entry_paths(tuning, tmp_dir, *g, f)
                                         : entry_paths_memo().get(tuning, tmp_dir, gene_key, f,
                                                                  generations[static_cast<std::size_t>(f)]);
        if (find_entry(p.info_path) == nullptr) {
          try {
            const Value info = read_info(p.info_path);
            if (info.size() != 3) throw ValueError(std::string(scoring_messages::kInfoRecordSize));
            c.entries.emplace_back(p.info_path, GeneCacheEntry{.tuning = tuning,
                                                               .description = info.at(0),
                                                               .train_X_path = p.train_X_path,
                                                               .valid_X_path = p.valid_X_path,
                                                               .feature_desc_path = p.feature_desc_path,
                                                               .gene_store = info.at(1),
                                                               .munge_time = info.at(2).as_double(),
                                                               .gainslist = {}});
            entry_at.emplace(p.info_path, c.entries.size() - 1);
            if (tuning != utils::TuneLevel::LARGE) {
              // A file gone meanwhile is the missing-file case; any other
              // failure to delete (permissions, a busy file) ends the call.
              std::error_code ec;
              const bool removed = fs::remove(p.info_path, ec);
              if (ec && ec != std::errc::no_such_file_or_directory)
                throw OSError(core::pyformat(scoring_messages::kRemoveFailed,
                                             {Value(static_cast<std::int64_t>(ec.value())), Value(ec.message()),
                                              Value(p.info_path)}));
              if (!removed) throw FileNotFoundError(p.info_path);
            }
          } catch (const FileNotFoundError&) {
            if (std::erase_if(c.entries, [&](const auto& e) { return e.first == p.info_path; }) > 0)
              index_entries();
            break;
          }
        }
        if (tuning == utils::TuneLevel::LARGE) {
          auto it = shares.find(g->index());
          find_entry(p.info_path)->gainslist.push_back(it == shares.end() ? std::vector<double>{} : it->second);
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

GenesCollectionPtr save_genes_times_gains(const std::string& tmp_dir, utils::TuneLevel tuning,
                                          std::int64_t num_folds, const std::vector<GainsView>& new_pop,
                                          GenesCollectionPtr genes_collection) {
  return process::debugextra_call("save_genes_times_gains", nullptr, [&] {
    return save_genes_times_gains_body(tmp_dir, tuning, num_folds, new_pop, std::move(genes_collection));
  });
}

}  // namespace vennelcore::evolution
