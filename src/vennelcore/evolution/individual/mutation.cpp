// The mutation operators of an individual: importance-driven pruning, gene
// addition (fast growth on strong interactions, slow growth at random or by
// column gains, random genes per column type, best genes of the
// population), duplicate deactivation and the mutation step itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/messages.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/params/perturb.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string list_text(const std::vector<double>& v) {
  Value::List l;
  for (const double x : v) l.emplace_back(x);
  return core::py_repr(Value::list(l));
}

std::string list_text(const std::vector<std::string>& v) {
  Value::List l;
  for (const std::string& x : v) l.emplace_back(x);
  return core::py_repr(Value::list(l));
}

std::vector<std::string> sorted_distinct(const std::vector<std::string>& v) {
  std::set<std::string> s(v.begin(), v.end());
  return {s.begin(), s.end()};
}

// Gains in order with missing ones last either way, as a table sorted by
// gain has them: a missing gain ranks as the lowest when the lowest are cut
// from the end, and the comparison stays a strict ordering.
bool gain_before(double a, double b, bool descending) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return descending ? a > b : a < b;
}

}  // namespace

// --- pruning ------------------------------------------------------------------

double Individual::get_threshold(std::optional<int> interpretability) {
  if (!interpretability) throw TypeError(messages::kNoneAccuracy);
  return get_varimp_threshold(*interpretability);
}

Individual::PruneResult Individual::prune(std::int64_t num_to_prune, bool prune0) {
  const auto active_len = static_cast<std::int64_t>(genome.len_active());
  const double threshold = get_threshold(interpretability);
  using LongRow = ExtendedImportance::LongRow;
  std::vector<std::pair<std::int64_t, double>> imp_gene;  // gene id, summed gain
  std::vector<const LongRow*> imp_feat;
  std::int64_t active_len_reduced = active_len;
  if (importance_) {
    std::map<std::int64_t, double> sums;
    for (const LongRow& r : importance_->longs) {
      if (r.LInteraction.empty() || !genome.genes().contains(r.geneid)) continue;
      double& s = sums[r.geneid];
      if (!std::isnan(r.LGain)) s += r.LGain;
      imp_feat.push_back(&r);
    }
    imp_gene.assign(sums.begin(), sums.end());
    std::stable_sort(imp_gene.begin(), imp_gene.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::stable_sort(imp_feat.begin(), imp_feat.end(), [](const LongRow* a, const LongRow* b) {
      return gain_before(a->LGain, b->LGain, /*descending=*/false);
    });
    active_len_reduced = std::min(active_len, static_cast<std::int64_t>(imp_gene.size()));
  }
  if (active_len_reduced == 1) return {};
  if (ngenes_max) {
    const std::int64_t test = active_len_reduced - *ngenes_max;
    if (test > 0) {
      num_to_prune = std::max(test, num_to_prune);
      debug_evolve_line(fmt::format(fmt::runtime(messages::kLimitedFeatures), num_to_prune, active_len,
                                    active_len_reduced, *ngenes_max));
    }
  }
  std::vector<std::int64_t> g_list;
  if (importance_) {
    for (const auto& [id, s] : imp_gene) g_list.push_back(id);
    if (prune0) {
      const auto below = std::count_if(imp_gene.begin(), imp_gene.end(),
                                       [threshold](const auto& e) { return e.second < threshold; });
      num_to_prune = std::max<std::int64_t>(below, num_to_prune);
    }
  }
  std::vector<std::int64_t> keys = genome.genes().keys();
  core::ProcessRng::instance().python().shuffle(keys);
  for (const std::int64_t k : keys)
    if (std::find(g_list.begin(), g_list.end(), k) == g_list.end()) g_list.push_back(k);
  if (num_to_prune >= active_len) num_to_prune = active_len - 1;
  PruneResult result{.did_prune = false, .count = num_to_prune};
  if (num_to_prune > 0) {
    genome.prune_bycount(num_to_prune, g_list);
    result.did_prune = true;
  }
  if (genome.len_active() < 1) throw AssertionError(messages::kNoActiveAfterPrune);
  const std::vector<std::int64_t> geneid_list = genome.genes().keys();
  const std::set<std::int64_t> remaining(geneid_list.begin(), geneid_list.end());
  std::vector<const LongRow*> kept;
  for (const LongRow* r : imp_feat)
    if (remaining.contains(r->geneid)) kept.push_back(r);
  for (const LongRow* r : kept) {
    if (!(r->LGain < threshold)) continue;
    if (append_to_gene_drop_list(*genome.genes().at(r->geneid), r->LInteraction))
      debug_evolve_line(fmt::format(fmt::runtime(messages::kDropByGain), r->LGain, threshold, r->LInteraction,
                                    r->LGain, r->geneid));
  }
  // The feature limit ranks features by the importance table: an individual
  // without one fails here, after the gene removal and the gain drops.
  if (nfeatures_max && feature_desc_) {
    std::vector<std::string> indiv_drop = sorted_distinct(*output_features_to_drop_more);
    remove_top_feature_from_output_features_to_drop(1, *this, indiv_drop);
    const transformers::DescMap base = clean_feature_desc(geneid_list, indiv_drop, *this, *feature_desc_);
    const std::int64_t num_prune = static_cast<std::int64_t>(base.size()) - *nfeatures_max;
    if (num_prune > 0) {
      std::vector<const LongRow*> by_gain = kept;
      std::stable_sort(by_gain.begin(), by_gain.end(), [](const LongRow* a, const LongRow* b) {
        return gain_before(a->LGain, b->LGain, /*descending=*/true);
      });
      const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(num_prune), by_gain.size());
      const std::size_t desc_size = feature_desc_->size();
      for (std::size_t i = by_gain.size() - take; i < by_gain.size(); ++i) {
        const std::string& name = by_gain[i]->LInteraction;
        const std::int64_t gid = gene_id_of_feature(name);
        append_to_gene_drop_list(*genome.genes().at(gid), name);
        indiv_drop.push_back(name);
        debug_evolve_line(
            fmt::format(fmt::runtime(messages::kDropByDesc), desc_size, *nfeatures_max, name, gid));
      }
      auto fresh = std::make_shared<transformers::DescMap>(
          clean_feature_desc(geneid_list, sorted_distinct(indiv_drop), *this, *feature_desc_));
      // The descriptions that pruning removed are kept as dead ones.
      transformers::DescMap dead;
      for (const auto& [name, desc] : *feature_desc_)
        if (!fresh->find(name)) dead.set(name, desc);
      add_feature_desc_dead(dead);
      set_feature_desc(std::move(fresh));
    }
  }
  return result;
}

// --- best and random genes ------------------------------------------------

bool Individual::add_best() {
  bool did_add = false;
  const GenesTable genes_tbl = get_genes_tbl();
  for (int trial = 0; trial < 40 && best_genes_pool; ++trial) {
    const std::optional<GenesTableRow> row = best_genes_pool->get_gene(genes_tbl, *rnd_);
    if (row) {
      // A fresh parameter map: the pool's rows must not share lists with genes.
      auto gene = std::make_shared<genes::Gene>(*row->cls, Value(row->params).deep_copy().as_dict());
      did_add = genome.add(gene, "BST") || did_add;
    }
    if (did_add) break;
  }
  if (!did_add) debug_evolve_line(messages::kFailedAddBest);
  return did_add;
}

bool Individual::add_gene_rnd(const std::string& tcol, std::int64_t num_of_genes) {
  std::vector<std::string> colst = column_list(tcol);
  std::sort(colst.begin(), colst.end());
  const auto ncols = static_cast<std::int64_t>(colst.size());
  const genes::GenePool subgp2 = library->filter(
      [&tcol, ncols](const genes::GeneClass& c) { return c.col_type() == tcol && c.min_ncols() <= ncols; });
  if (!subgp2) {
    debug_evolve_line(
        fmt::format(fmt::runtime(messages::kFailedAddGeneRndAtAll), subgp2.size(), colst.size()));
    return false;
  }
  bool did_add = false;
  for (int trial = 0; trial < 5; ++trial) {
    for (std::int64_t j = 0; j < num_of_genes; ++j) {
      const genes::GeneClassRef cls = subgp2.get_random_gene_class(*rnd_, nullptr, tcol);
      if (!cls) continue;
      const std::int64_t size = cls->sample_from_feature_num_distr(
          *rnd_, ncols, std::nullopt, std::nullopt, accuracy, time_tolerance, interpretability);
      std::vector<std::string> chosen = rnd_->choice(std::span<const std::string>(colst), size, false);
      std::sort(chosen.begin(), chosen.end());
      if (static_cast<std::int64_t>(chosen.size()) < cls->min_ncols()) continue;
      auto gene = std::make_shared<genes::Gene>(
          genes::make_random_gene(*cls, genes::ColumnMap{{tcol, chosen}}, *rnd_, train_shape, {},
                                  subgp2.tsgi().get(), numeric_columns()));
      did_add = genome.add(gene, "RND") || did_add;
    }
    if (did_add) break;
  }
  if (!did_add) debug_evolve_line(messages::kFailedAddGeneRnd);
  return did_add;
}

// --- importance views ---------------------------------------------------------

std::vector<std::pair<std::string, std::vector<std::string>>> Individual::agg_lists(
    const std::vector<std::string>& l1, const std::vector<std::string>& l2) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (std::size_t i = 0; i < std::min(l1.size(), l2.size()); ++i) {
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == l1[i]; });
    if (it == out.end()) {
      out.emplace_back(l1[i], std::vector<std::string>{});
      it = out.end() - 1;
    }
    it->second.push_back(l2[i]);
  }
  return out;
}

std::optional<std::vector<FastGrowRow>> Individual::get_importance_for_fast_grow(
    const ExtendedImportance* tmp, bool fast_grow) const {
  if (!fast_grow || !tmp) return std::nullopt;
  std::vector<FastGrowRow> out;
  for (const auto& r : tmp->longs) {
    if (std::isnan(r.LGain) || r.FeatLevel() <= 1) continue;
    out.push_back({.FeatLevel = static_cast<std::int64_t>(r.FeatLevel()),
                   .FeatInteraction = r.FeatInteraction,
                   .LGain = r.LGain});
  }
  return out;
}

std::optional<OGainList> Individual::get_importance_for_add_genes_ogain_orig(
    const ExtendedImportance* tmp) const {
  if (!tmp) return std::nullopt;
  OGainList out;
  for (const auto& r : tmp->origs)
    if (!r.OFeat.empty() && !std::isnan(r.OGain)) out.emplace_back(r.OFeat, r.OGain);
  return out;
}

std::optional<OGainList> Individual::get_importance_for_add_genes_ogain(
    const std::optional<OGainList>& ogain_orig, const std::vector<std::string>& tmp_cols) const {
  if (!ogain_orig) return std::nullopt;
  // Each column's first row, by hash: wide data have thousands of both.
  std::unordered_map<std::string_view, std::size_t> first_row;
  first_row.reserve(ogain_orig->size());
  for (std::size_t k = 0; k < ogain_orig->size(); ++k) first_row.emplace((*ogain_orig)[k].first, k);
  OGainList sel;
  double total = 0.0;
  for (const std::string& c : tmp_cols) {
    const auto it = first_row.find(c);
    if (it == first_row.end()) continue;
    const auto& row = (*ogain_orig)[it->second];
    sel.push_back(row);
    total += row.second;
  }
  if (!(total > 0.0)) return std::nullopt;
  OGainList out;
  for (const auto& [c, g] : sel) {
    const double v = g / total;
    if (v != 0.0 && !std::isnan(v)) out.emplace_back(c, v);
  }
  return out;
}

GenePoolWeights Individual::get_genepool_p_psum(std::int64_t epoch) const {
  GenePoolWeights w;
  w.gene_pool = std::make_shared<genes::GenePool>(
      library->filter([epoch](const genes::GeneClass& c) { return c.start_epoch <= epoch; }));
  const auto usage = get_usage_cnt();
  const bool unused_first = config::config().get_bool("explore_more_unused_genes");
  for (const genes::GeneClassRef c : *w.gene_pool) {
    double weight = 1.0;
    if (unused_first) {
      double share = 0.0;
      for (const auto& [t, s] : usage)
        if (t == c->transformer_name) share = s;
      weight = 1.0 - share;
    }
    w.p.push_back(weight);
    w.psum += weight;
  }
  return w;
}

// --- gene addition -------------------------------------------------------------

std::int64_t Individual::add_genes(bool fast_grow, std::int64_t epoch) {
  const ExtendedImportance* tmp = get_importance_for_add_genes();
  const std::optional<OGainList> ogain_orig = get_importance_for_add_genes_ogain_orig(tmp);
  const GenePoolWeights weights = get_genepool_p_psum(epoch);
  const auto tmp2_orig = get_importance_for_fast_grow(tmp, fast_grow);
  OGainCache ogain_dict;
  return add_genes_one(fast_grow, epoch, tmp, tmp2_orig, ogain_orig, weights, ogain_dict, true);
}

bool Individual::add_genes_many(bool fast_grow, std::int64_t epoch) {
  const auto active_len = static_cast<std::int64_t>(genome.len_active());
  const std::int64_t num_to_add = ngenes_min.value_or(0) - active_len;
  const ExtendedImportance* tmp = get_importance_for_add_genes();
  const std::optional<OGainList> ogain_orig = get_importance_for_add_genes_ogain_orig(tmp);
  const GenePoolWeights weights = get_genepool_p_psum(epoch);
  const auto tmp2_orig = get_importance_for_fast_grow(tmp, fast_grow);
  OGainCache ogain_dict;
  // The answer of the last addition alone, not of the batch.
  bool did_mutate_extra = false;
  for (std::int64_t add_i = 0; add_i < num_to_add; ++add_i) {
    did_mutate_extra =
        add_genes_one(fast_grow, epoch, tmp, tmp2_orig, ogain_orig, weights, ogain_dict, false) > 0;
    debug_evolve_line(fmt::format(fmt::runtime(messages::kAddedForLowerLimit), add_i, num_to_add,
                                  ngenes_min.value_or(0), active_len));
  }
  dup_clean();
  return did_mutate_extra;
}

std::int64_t Individual::add_genes_one(bool fast_grow, std::int64_t epoch, const ExtendedImportance* tmp,
                                       const std::optional<std::vector<FastGrowRow>>& tmp2_orig,
                                       const std::optional<OGainList>& ogain_orig,
                                       const GenePoolWeights& weights, OGainCache& ogain_dict,
                                       bool dup_check_immediate) {
  std::int64_t count_add = 0;
  if (fast_grow && tmp && tmp2_orig)
    count_add = add_genes_fast_grow(*tmp2_orig, count_add, epoch, dup_check_immediate);
  if (!fast_grow || count_add == 0)
    count_add =
        add_genes_slow_grow(tmp, ogain_orig, count_add, epoch, weights, ogain_dict, dup_check_immediate);
  if (count_add == 0) debug_evolve_line(messages::kFailedAddGene);
  return count_add;
}

std::int64_t Individual::add_genes_fast_grow(const std::vector<FastGrowRow>& tmp2_orig,
                                             std::int64_t count_add, std::int64_t epoch,
                                             bool dup_check_immediate) {
  if (tmp2_orig.empty()) return count_add;
  static const std::vector<std::string> kImpTypes = {"categorical", "numeric"};
  const auto& cfg = config::config();
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<std::int64_t> levels;
    for (const FastGrowRow& r : tmp2_orig) levels.push_back(r.FeatLevel);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    const std::int64_t level = rnd_->choice_one(std::span<const std::int64_t>(levels));
    std::map<std::vector<std::string>, double> sums;  // ascending interactions
    for (const FastGrowRow& r : tmp2_orig)
      if (r.FeatLevel == level) sums[r.FeatInteraction] += r.LGain;
    std::vector<std::pair<std::vector<std::string>, double>> ranked(sums.begin(), sums.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > 40) ranked.resize(40);
    const auto n = static_cast<std::int64_t>(ranked.size());
    std::vector<std::int64_t> pos = rnd_->choice(n, std::min<std::int64_t>(5, n), false);
    std::sort(pos.begin(), pos.end());
    std::vector<std::vector<std::string>> visit;
    for (const std::int64_t p : pos) visit.push_back(ranked[static_cast<std::size_t>(p)].first);
    std::sort(visit.begin(), visit.end());
    for (const std::vector<std::string>& interaction : visit) {
      std::vector<std::string> names = interaction;
      std::sort(names.begin(), names.end());
      std::vector<std::string> types;
      for (const std::string& name : names) {
        std::vector<std::string> found;
        for (const auto& [t, list] : *columns)
          if (std::find(kImpTypes.begin(), kImpTypes.end(), t) != kImpTypes.end() &&
              std::find(list.begin(), list.end(), name) != list.end())
            found.push_back(t);
        if (found.empty()) break;
        std::sort(found.begin(), found.end());
        types.push_back(rnd_->choice_one(std::span<const std::string>(found)));
      }
      if (types.empty()) break;
      const std::set<std::string> distinct(types.begin(), types.end());
      const std::string tr_type = distinct.size() > 1 ? "numcat" : types.front();
      const auto nnames = static_cast<std::int64_t>(names.size());
      const genes::GenePool gene_pool = library->filter([&](const genes::GeneClass& c) {
        return c.col_type() == tr_type && c.min_ncols() <= nnames && c.name != "FilterGene" &&
               c.start_epoch <= epoch;
      });
      if (!gene_pool) continue;
      const auto grouping = agg_lists(types, names);
      const genes::GeneClassRef cls = gene_pool.get_random_gene_class(*rnd_, nullptr, tr_type);
      if (!cls) continue;
      if (std::any_of(grouping.begin(), grouping.end(), [cls](const auto& g) {
            return static_cast<std::int64_t>(g.second.size()) < cls->min_ncols();
          }))
        continue;
      auto gene = std::make_shared<genes::Gene>(genes::make_random_gene(
          *cls, grouping, *rnd_, train_shape, {}, gene_pool.tsgi().get(), numeric_columns()));
      if (genome.add(gene, "IMP", dup_check_immediate)) {
        debug_evolve_line(fmt::format(fmt::runtime(messages::kAddImpGene), gene->key()));
        ++count_add;
      }
    }
    if (count_add > 0) {
      --grow_counter;
      if (cfg.get_bool("explore_grow_anneal"))
        grow_prob =
            std::max(grow_prob * cfg.get_double("grow_anneal_factor"), cfg.get_double("grow_prob_lowest"));
      return count_add;
    }
  }
  debug_evolve_line(messages::kFastGrowFailed);
  return count_add;
}

std::int64_t Individual::add_genes_slow_grow(const ExtendedImportance* tmp,
                                             const std::optional<OGainList>& ogain_orig,
                                             std::int64_t count_add, std::int64_t /*epoch*/,
                                             const GenePoolWeights& weights, OGainCache& ogain_dict,
                                             bool dup_check_immediate) {
  const auto& cfg = config::config();
  const double t00 = now_seconds();
  std::vector<double> p_norm;
  if (weights.psum > 0)
    for (const double x : weights.p) p_norm.push_back(x / weights.psum);
  for (int trial = 0; trial < 5; ++trial) {
    const double t0 = now_seconds();
    const genes::GeneClassRef cls =
        weights.gene_pool->get_random_gene_class(*rnd_, weights.psum > 0 ? &p_norm : nullptr);
    if (!cls) continue;
    const std::vector<std::string> types = cls->col_type() == "numcat"
                                               ? std::vector<std::string>{"categorical", "numeric"}
                                               : std::vector<std::string>{cls->col_type()};
    std::vector<std::string> in_use;
    genes::ColumnMap chosen_map;
    std::int64_t got_ncolumns = 0;
    bool weighted = false;
    const double t1 = now_seconds();
    double t2 = t1, t3 = t1, t4 = t1;
    for (const std::string& type : types) {
      const std::vector<std::string>* list = find_column_list(type);
      if (!list) continue;
      // The type's columns are sorted once a round: filtering keeps their
      // order, so the free ones come out sorted as a sort of them would.
      auto sorted = ogain_dict.sorted_columns.find(type);
      if (sorted == ogain_dict.sorted_columns.end()) {
        std::vector<std::string> all = *list;
        std::sort(all.begin(), all.end());
        sorted = ogain_dict.sorted_columns.emplace(type, std::move(all)).first;
      }
      std::vector<std::string> tmp_cols;
      for (const std::string& c : sorted->second)
        if (std::find(in_use.begin(), in_use.end(), c) == in_use.end()) tmp_cols.push_back(c);
      if (static_cast<std::int64_t>(tmp_cols.size()) < cls->min_ncols()) break;
      t2 = now_seconds();
      std::int64_t n =
          cls->sample_from_feature_num_distr(*rnd_, static_cast<std::int64_t>(tmp_cols.size()), std::nullopt,
                                             std::nullopt, accuracy, time_tolerance, interpretability);
      t3 = now_seconds();
      std::optional<OGainList> ogain;
      if (ogain_orig) {
        if (!in_use.empty()) {
          ogain = get_importance_for_add_genes_ogain(ogain_orig, tmp_cols);
        } else {
          const std::string key = cls->name + "|" + type;
          const auto hit = ogain_dict.shares.find(key);
          if (hit == ogain_dict.shares.end()) {
            ogain = get_importance_for_add_genes_ogain(ogain_orig, tmp_cols);
            ogain_dict.shares[key] = ogain;
          } else {
            ogain = hit->second;
          }
        }
      }
      if (ogain) n = std::min<std::int64_t>(n, static_cast<std::int64_t>(ogain->size()));
      t4 = now_seconds();
      if (n <= 0) continue;
      const double rnd_number = rnd_->random_sample();
      std::vector<std::string> picked;
      weighted = ogain && tmp && rnd_number > explore_prob;
      if (weighted) {
        OGainList sorted = *ogain;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> names;
        std::vector<double> p;
        double total = 0.0;
        // Shares are probabilities: a negative share counts as 0 and the
        // rest is renormalised; with nothing positive the choice is uniform.
        for (const auto& [c, g] : sorted) {
          names.push_back(c);
          p.push_back(std::max(0.0, g));
          total += std::max(0.0, g);
        }
        if (total > 0.0) {
          for (double& x : p) x /= total;
          const auto positive =
              static_cast<std::int64_t>(std::count_if(p.begin(), p.end(), [](double x) { return x > 0; }));
          picked = rnd_->choice(std::span<const std::string>(names), std::min(n, positive), false,
                                std::span<const double>(p));
        } else {
          picked = rnd_->choice(std::span<const std::string>(names), n, false);
        }
      } else {
        picked = rnd_->choice(std::span<const std::string>(tmp_cols), n, false);
      }
      std::sort(picked.begin(), picked.end());
      in_use.insert(in_use.end(), picked.begin(), picked.end());
      got_ncolumns += static_cast<std::int64_t>(picked.size());
      chosen_map.emplace_back(type, std::move(picked));
    }
    const double t5 = now_seconds();
    if (chosen_map.size() != types.size() || got_ncolumns < cls->min_ncols()) continue;
    for (int trial_inner = 0; trial_inner < 5; ++trial_inner) {
      auto gene = std::make_shared<genes::Gene>(genes::make_random_gene(
          *cls, chosen_map, *rnd_, train_shape, {}, weights.gene_pool->tsgi().get(), numeric_columns()));
      const double t6 = now_seconds();
      const bool added = genome.add(gene, "RND", dup_check_immediate);
      const double t7 = now_seconds();
      if (!added) continue;
      debug_evolve_line(fmt::format(fmt::runtime(messages::kSlowGrowAdded), now_seconds() - t00, t7 - t6,
                                    t6 - t5, t5 - t4, t4 - t3, t3 - t2, t2 - t1, t1 - t0, trial, trial_inner,
                                    weighted ? "True" : "False", gene->key()));
      if (cfg.get_bool("explore_gene_anneal"))
        explore_prob = std::max(cfg.get_double("explore_prob_lowest"), explore_prob * explore_anneal);
      return count_add + 1;
    }
  }
  return count_add;
}

// --- the mutation step ---------------------------------------------------------

Individual::MutationChoice Individual::mutation_choice(bool allow_perturb_xgb) const {
  constexpr double add_cnt_avg = 1.0;
  constexpr double addbest_cnt_avg = 1.0;
  constexpr double prune_cnt_avg = 2.0;
  const auto& cfg = config::config();
  const double prob_add = cfg.get_double("prob_add_genes");
  const double prob_prune = cfg.get_double("prob_prune_genes");
  const double prob_addbest = cfg.get_double("prob_addbest_genes");
  const double prob_perturb = cfg.get_double("prob_perturb_xgb");

  std::vector<std::string> actions = fulllist;
  const double wa = prob_add / add_cnt_avg;
  const double wp = prob_prune / prune_cnt_avg;
  std::vector<double> f_p = importance_ ? std::vector<double>{wa / (1e-30 + wa + wp), wp / (1e-30 + wa + wp)}
                                        : std::vector<double>{1.0, 0.0};
  if (best_genes_pool && best_genes_pool->best_genes_pool) {
    actions.emplace_back("add_best");
    f_p = importance_
              ? std::vector<double>{prob_add * (1.0 - prob_addbest) / add_cnt_avg, prob_prune / prune_cnt_avg,
                                    prob_add * prob_addbest / addbest_cnt_avg}
              : std::vector<double>{1.0, 0.0, 0.0};
  }
  if (allow_perturb_xgb && prob_perturb > 0) {
    actions.emplace_back("perturb_xgb");
    f_p.push_back(prob_perturb);
  }
  double total = 0.0;
  for (const double x : f_p) total += x;
  if (total == 0.0) {
    f_p = {0.5, 0.5};
    actions = {"add", "prune"};
  } else {
    for (double& x : f_p) x /= total;
  }
  return {std::move(actions), std::move(f_p)};
}

Individual& Individual::mutate(std::int64_t epoch, bool allow_perturb_xgb) {
  constexpr std::int64_t add_max = 1;
  constexpr std::int64_t prune_max = 3;
  const auto [actions, f_p] = mutation_choice(allow_perturb_xgb);
  const std::int64_t pick =
      rnd_->choice(static_cast<std::int64_t>(actions.size()), 1, true, std::span<const double>(f_p)).front();
  const std::string action = actions[static_cast<std::size_t>(pick)];
  debug_evolve_line(fmt::format(fmt::runtime(messages::kMutateChoice), list_text(f_p),
                                list_text(std::vector<std::string>{action})));

  bool did_mutate = false;
  bool unable_mutate = false;
  if (action == "perturb_xgb") {
    std::int64_t ncols = 0;
    for (const auto& [t, list] : *columns) ncols += static_cast<std::int64_t>(list.size());
    const auto knob = [](const std::optional<int>& k) -> models::Knob {
      return k ? models::Knob(*k) : models::Knob(std::nullopt);
    };
    if (models::perturb_xgb_special_parms(special_parms_, ncols, knob(accuracy), knob(time_tolerance),
                                          knob(interpretability), library->tsgi() != nullptr))
      did_mutate = true;
    else
      debug_evolve_line(messages::kUnablePerturbXgb);
  }
  if (action == "add_best") {
    if (add_best()) {
      did_mutate = true;
      debug_evolve_line(messages::kAddedBest);
    } else {
      unable_mutate = true;
    }
  }
  std::int64_t count_add = 0;
  if (action == "add" || unable_mutate) {
    bool fast_grow = false;
    if (grow_counter > 0 && importance_) fast_grow = grow_prob >= rnd_->random_sample();
    count_add = add_genes(fast_grow, epoch);
    if (count_add > 0) {
      did_mutate = true;
      for (std::int64_t i = 0; i < count_add; ++i)
        debug_evolve_line(fmt::format(fmt::runtime(messages::kAddedEach), i, count_add - 1));
    } else {
      unable_mutate = true;
    }
  }
  std::int64_t cnt = std::max<std::int64_t>(0, count_add - add_max);
  if (action == "prune" || unable_mutate) cnt += rnd_->randint(1, prune_max + 1);
  const PruneResult pr = prune(cnt);
  const std::int64_t num_did_prune = pr.count;
  if (pr.did_prune) {
    did_mutate = true;
    for (std::int64_t i = 0; i < cnt; ++i)
      debug_evolve_line(fmt::format(fmt::runtime(messages::kPrunedEach), i, cnt - 1));
  }
  if (num_did_prune > cnt) {
    count_add = 0;
    for (std::int64_t i = 0; i < num_did_prune - cnt; ++i) count_add += add_genes(false, epoch);
    if (count_add != num_did_prune - cnt)
      debug_evolve_line(fmt::format(fmt::runtime(messages::kUnablePutBack), cnt, num_did_prune, count_add));
  }
  if (ngenes_min) did_mutate = add_genes_many(false, epoch) || did_mutate;
  score_.reset();
  if (from_brain) {
    from_brain = false;
    derived_from_brain = true;
  }
  if (!did_mutate) debug_evolve_line(messages::kMutationFailed);
  return *this;
}

}  // namespace vennelcore::evolution
