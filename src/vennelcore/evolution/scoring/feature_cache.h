#pragma once
// The feature cache: one entry per gene, fold and tuning level, holding the
// gene's output for the fold's training rows and validation rows, their
// feature descriptions and an information record. Each file is written to a
// temporary name and renamed; the feature descriptions are written last and
// mark the entry complete. An entry that exists but cannot be read is
// removed and computed again.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::evolution {

// True when the three tested files of the entry exist.
bool cache_entry_exists(const CacheEntryPaths& p);

// What identifies one stored version of a file.
using CacheFileStamp = storage::FileStamp;

// An entry's files as one look at them saw them, and the time of the look.
struct CacheEntryStamps {
  CacheFileStamp desc, train, valid;
  std::optional<CacheFileStamp> info;
  std::int64_t looked_ns = 0;
  bool same_files(const CacheEntryStamps& o) const {
    return desc == o.desc && train == o.train && valid == o.valid && info == o.info;
  }
};

// The stamps of the entry's files; none when one of the three tested files
// is missing (the entry does not exist). The record's stamp is optional.
std::optional<CacheEntryStamps> cache_entry_stamps(const CacheEntryPaths& p);
// True when the entry exists, its descriptions load, its two frames hold
// the same columns, one per description, and their column data match their
// checksums, and (given `gene`, once the entry's information record is
// written) the record names a gene of the same key. An entry that exists
// but fails is logged and removed (its three files and its record), so the
// caller computes it again.
bool cache_entry_valid(const CacheEntryPaths& p, const genes::Gene* gene = nullptr);
// The same on the stamps of the caller's own look at the entry (`seen`,
// from cache_entry_stamps), taken when nothing but the caller could have
// written the entry since: a stage that looks at every entry before it
// submits anything checks each on that look.
// `gene_key`, when given, is `gene`'s key, made by the caller.
bool cache_entry_valid(const CacheEntryPaths& p, const genes::Gene* gene,
                       const std::optional<CacheEntryStamps>& seen, const std::string* gene_key = nullptr);
void remove_cache_entry(const CacheEntryPaths& p);

std::vector<std::string> load_feature_desc(const std::string& path);

// The threads a gene job runs under: the budget in force (a worker's share
// of its pool, which divided the budget among its workers already), never
// fewer than `floor` (`min_dt_threads_munging`).
int gene_job_threads(int floor);

// The body of one gene job: computes and stores one gene's output on one
// fold unless the entry is already present; returns the seven-member record
// (indiv_id, fold_id, gene index, the four entry paths).
core::Value cache_gene_subprocess(const core::Value& kwargs);

}  // namespace vennelcore::evolution
