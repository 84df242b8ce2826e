#pragma once
// The strongest genes that exactly one survivor of a tournament carries,
// handed one at a time, by gain, to individuals that lack them.
#include <memory>
#include <optional>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/individual/genes_table.h"

namespace vennelcore::evolution {

class BestGenesPool {
 public:
  static constexpr std::size_t num_keep = 2;

  BestGenesPool() = default;
  // From the survivors' gene tables, in the survivors' order; empty tables
  // are ignored.
  explicit BestGenesPool(const std::vector<GenesTable>& gene_tbls);

  // The pool's rows, or none when it has nothing to offer. Rows may be
  // removed from outside (the labels of the others stay).
  std::optional<std::vector<GenesTableRow>> best_genes_pool;

  // One row whose name is not in `gene_tbl`, drawn by gain with one `choice`
  // of `rnd` (uniform when the gains do not sum to a positive finite
  // value); none, without a draw, when there is no such row.
  std::optional<GenesTableRow> get_gene(const GenesTable& gene_tbl, core::RandomState& rnd) const;
};

}  // namespace vennelcore::evolution
