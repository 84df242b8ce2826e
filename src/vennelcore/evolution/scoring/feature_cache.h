#pragma once
// The feature cache: one entry per gene, fold and tuning level, holding the
// gene's output for the fold's training rows and validation rows, their
// feature descriptions and an information record. Each file is written to a
// temporary name and renamed; the feature descriptions are written last and
// mark the entry complete. An entry that exists but cannot be read is
// removed and computed again.

#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/genes/gene.h"

namespace vennelcore::evolution {

// True when the three tested files of the entry exist.
bool cache_entry_exists(const CacheEntryPaths& p);
// True when the entry exists, its descriptions load, its two frames hold
// the same columns, one per description, and their column data match their
// checksums, and (given `gene`, once the entry's information record is
// written) the record names a gene of the same key. An entry that exists
// but fails is logged and removed (its three files and its record), so the
// caller computes it again.
bool cache_entry_valid(const CacheEntryPaths& p, const genes::Gene* gene = nullptr);
void remove_cache_entry(const CacheEntryPaths& p);

std::vector<std::string> load_feature_desc(const std::string& path);

// The body of one gene job: computes and stores one gene's output on one
// fold unless the entry is already present; returns the seven-member record
// (indiv_id, fold_id, gene index, the four entry paths).
core::Value cache_gene_subprocess(const core::Value& kwargs);

// Test hook: the number of times a gene of class `class_name` fails in this
// process before its job succeeds (0: never). Set through the job keyword
// "inject_gene_failures" = {class name: count}, counted in a file beside
// the gene file so that the count survives worker processes.
inline constexpr std::string_view kInjectGeneFailures = "inject_gene_failures";

}  // namespace vennelcore::evolution
