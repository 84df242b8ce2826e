/*
 * Collects genes that set one survivor apart from the others and draws from them at random for an
 * individual that lacks them. The constructor filters, ranks and labels the rows once; `get_gene`
 * then leaves the pool unchanged, so the same row can be drawn again. Labels tie a draw back to
 * its row.
 */
#include "vennelcore/evolution/individual/best_genes_pool.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace vennelcore::evolution {

BestGenesPool::BestGenesPool(const std::vector<GenesTable>& gene_tbls) {
  std::vector<const GenesTable*> usable;
  for (const GenesTable& t : gene_tbls)
    if (!t.empty()) usable.push_back(&t);
  if (usable.empty()) return;
  // Rows are counted, not tables, so a name that occurs twice within one table is excluded too.
  std::map<std::string, int> counts;
  for (const GenesTable* t : usable)
    for (const GenesTableRow& r : t->rows) ++counts[r.name];
  std::vector<GenesTableRow> kept;
  for (const GenesTable* t : usable) {
    std::vector<GenesTableRow> rows;
    for (const GenesTableRow& r : t->rows)
      if (counts[r.name] == 1) rows.push_back(r);
    if (rows.empty()) continue;
    // Highest gain first, stable; missing gains last.
    std::stable_sort(rows.begin(), rows.end(), [](const GenesTableRow& a, const GenesTableRow& b) {
      // Plain `>` on NaN would break the ordering the sort requires. Gains 5, NaN, 9 end up as 9,
      // 5, NaN.
      if (std::isnan(a.gain)) return false;
      if (std::isnan(b.gain)) return true;
      return a.gain > b.gain;
    });
    if (rows.size() > num_keep) rows.resize(num_keep);
    for (GenesTableRow& r : rows) kept.push_back(std::move(r));
  }
  if (kept.empty()) return;
  // Numbering runs across all survivors and replaces the rows' earlier labels, which could repeat
  // from table to table.
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].label = static_cast<std::int64_t>(i);
  best_genes_pool = std::move(kept);
}

std::optional<GenesTableRow> BestGenesPool::get_gene(const GenesTable& gene_tbl,
                                                     core::RandomState& rnd) const {
  if (!best_genes_pool) return std::nullopt;
  std::set<std::string> held;
  for (const GenesTableRow& r : gene_tbl.rows) held.insert(r.name);
  std::vector<const GenesTableRow*> candidates;
  for (const GenesTableRow& r : *best_genes_pool)
    if (!held.contains(r.name)) candidates.push_back(&r);
  // Returning before the draw leaves the random stream where it was.
  if (candidates.empty()) return std::nullopt;
  std::vector<double> w;
  double psum = 0.0;
  for (const GenesTableRow* r : candidates) {
    w.push_back(r->gain);
    // NaN is left out of the sum only; it still switches the draw to uniform below. Gains 3 and 1
    // give probabilities 0.75 and 0.25.
    if (!std::isnan(r->gain)) psum += r->gain;
  }
  std::vector<std::int64_t> labels;
  for (const GenesTableRow* r : candidates) labels.push_back(r->label);
  std::sort(labels.begin(), labels.end());
  bool weighted = psum > 0.0 && std::isfinite(psum);
  if (weighted) {
    // A negative or missing gain cannot be a probability: such a pool draws
    // uniformly rather than failing.
    for (double& x : w) {
      if (std::isnan(x) || x < 0.0) weighted = false;
      x /= psum;
    }
  }
  // Weights go with the candidates' pool order, which is ascending label order.
  std::int64_t drawn = 0;
  if (weighted)
    drawn = rnd.choice(std::span<const std::int64_t>(labels), 1, false, std::span<const double>(w)).front();
  else
    drawn = rnd.choice(std::span<const std::int64_t>(labels), 1, false).front();
  // The drawn number is a label, not a position: once rows are removed or held, labels such as 0
  // and 2 may remain.
  for (const GenesTableRow* r : candidates)
    if (r->label == drawn) return *r;
  return std::nullopt;
}

}  // namespace vennelcore::evolution
