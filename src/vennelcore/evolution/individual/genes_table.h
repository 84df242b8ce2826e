#pragma once
// The gene table of an individual: one row per gene with its identity key,
// its kind, a clean copy of its parameters and the gain its features
// earned. The best-genes pool is built from these tables and hands rows
// back to individuals that lack them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene_class.h"

namespace vennelcore::evolution {

struct GenesTableRow {
  // Set in the fallback form only (gains not taken from an importance table).
  std::optional<std::int64_t> geneid;
  std::string name;                   // the gene's key
  genes::GeneClassRef cls = nullptr;  // the gene's kind (catalogue row)
  core::ValueMap params;              // a deep copy, output_features_to_drop empty
  double gain = 1.0;                  // "LUnnormalized Gain"; NaN = missing
  std::int64_t label = 0;             // the row label
};

struct GenesTable {
  std::vector<GenesTableRow> rows;
  bool fallback = false;  // true: every gene, gain 1.0 each, geneid kept
  bool empty() const { return rows.empty(); }
};

}  // namespace vennelcore::evolution
