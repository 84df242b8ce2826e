/*
 * Deletes the cached output files that no active gene of the population refers to, handling one
 * kind of path at a time. For each kind it first gathers the paths of active and dead genes over
 * the whole population, then adds the unreferenced paths of the genes collection, and only then
 * starts deleting. That order matters because a gene that is dead in one individual may share its
 * file with an active gene of another. Counts per kind are logged whether or not a file was
 * removed.
 */
#include "vennelcore/evolution/search/dead_genes.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/released_files.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

struct PathType {
  std::string_view name;
  int entry_position;  // -1: the collection key itself
};
constexpr std::array<PathType, 4> kPathTypes = {
    {{"train_X_path", 2}, {"valid_X_path", 3}, {"feature_desc_path", 4}, {"info_path", -1}}};
constexpr std::string_view kFeaturesCreated = "features_created";

// Appends the paths that the gene's info holds under this type; a gene without such an entry adds
// nothing.
void append_paths(std::vector<std::string>& out, const genes::Gene& g, std::string_view type) {
  const auto* paths = g.info().find(std::string(type));
  if (paths) out.insert(out.end(), paths->begin(), paths->end());
}

// Removes one cached file, confined to the experiment's directory. Most
// paths are of outputs removed at an earlier iteration (the collection keeps
// every output it ever registered): one look at the file settles those
// before its path is resolved against the directory. The name goes here;
// the file's blocks are freed off this thread.
void remove_cached(const std::string& path, const std::string& tmp_dir) {
  // With no directory to confine the deletion to, nothing is deleted, though the caller still logs
  // its counts.
  if (tmp_dir.empty()) return;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link does not count as a regular file and
  // stays. With the error code passed in, a missing path gives a not-found status instead of an
  // exception.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return;
  if (!storage::is_within(path, tmp_dir)) return;
  system::remove_releasing(path);
}

}  // namespace

static void cleanup_dead_genes_body(const Population& population, const GenesCollection* genes_collection,
                                    const std::string& tmp_dir, const logging::LoggerArg& logger) {
  for (const PathType& type : kPathTypes) {
    std::vector<std::string> active_paths;
    std::vector<std::string> dead_paths;
    std::int64_t active_count = 0;
    std::int64_t dead_count = 0;
    for (const auto& indiv : population) {
      const GeneMap& active_genes = indiv->genome.genes();
      for (const auto& [id, g] : active_genes) append_paths(active_paths, *g, type.name);
      active_count += static_cast<std::int64_t>(active_genes.size());
      const GeneMap& dead_genes = indiv->genome.dead_genes();
      for (const auto& [id, g] : dead_genes) {
        // Only classes flagged clean_dead offer their dead genes' paths, while dead_count below
        // takes in all dead genes. The file of an unflagged gene can still be picked up through
        // the collection if it is registered there.
        if (g->gene_class().clean_dead) append_paths(dead_paths, *g, type.name);
      }
      dead_count += static_cast<std::int64_t>(dead_genes.size());
    }
    // One active reference in any individual is enough to keep a file.
    const std::unordered_set<std::string> active(active_paths.begin(), active_paths.end());
    std::vector<std::string> to_remove;
    for (const auto& p : dead_paths) {
      if (!active.count(p)) to_remove.push_back(p);
    }
    std::vector<std::string> superdead;
    if (genes_collection) {
      // The collection's keys in order: the created-feature list first (its
      // key is there from the first scoring on, empty or not), then each
      // registered output.
      if (type.entry_position < 0) superdead.emplace_back(kFeaturesCreated);
      for (const auto& [info_path, entry] : genes_collection->entries) {
        const std::string& p = type.entry_position < 0    ? info_path
                               : type.entry_position == 2 ? entry.train_X_path
                               : type.entry_position == 3 ? entry.valid_X_path
                                                          : entry.feature_desc_path;
        if (!active.count(p)) superdead.push_back(p);
      }
    }
    // A path may be listed twice, once from a dead gene and once from the collection; on the
    // second turn the file is normally gone and remove_cached returns early.
    to_remove.insert(to_remove.end(), superdead.begin(), superdead.end());
    const bool debug_files = config::config().get_bool("debug_feature_cache_files");
    for (const auto& p : to_remove) {
      // The marker is a collection key and names no file.
      if (p == kFeaturesCreated) continue;
      if (debug_files) system::printflush_debug(pyformat(msg::kRemovingDeadGeneCache, p));
      remove_cached(p, tmp_dir);
    }
    logging::loggerdebug(logger, pyformat(msg::kDeadGenesCount, std::string(type.name), active_count,
                                          dead_count, static_cast<std::int64_t>(superdead.size())));
    logging::loggerdebug(
        logger,
        pyformat(msg::kDeadPathsCount, std::string(type.name), static_cast<std::int64_t>(active_paths.size()),
                 static_cast<std::int64_t>(dead_paths.size()), static_cast<std::int64_t>(superdead.size())));
  }
}

void cleanup_dead_genes(std::int64_t /*epochs*/, const Population& population, std::int64_t /*best_id*/,
                        const GenesCollection* genes_collection, const std::string& tmp_dir,
                        const logging::LoggerArg& logger) {
  process::debugextra_call("cleanup_dead_genes", logger,
                           [&] { cleanup_dead_genes_body(population, genes_collection, tmp_dir, logger); });
}

}  // namespace vennelcore::evolution
