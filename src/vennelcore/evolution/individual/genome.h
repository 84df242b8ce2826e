#pragma once
// The genome of one individual: its genes in order of admission under the
// ids the genome hands out (0, 1, 2, ... never reused), the genes pruning
// took out, and the source tag of every id ever given. Genes are shared
// pointers so that pruning moves the very object into the dead genes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene.h"

namespace vennelcore::evolution {

using GenePtr = std::shared_ptr<genes::Gene>;

// Gene id to gene, in insertion order, kept in a vector. Ids are mostly
// appended in ascending order: while they are, a lookup bisects (a genome
// may hold a gene per column of a wide data set); after an id was appended
// below the last one, lookups are linear.
class GeneMap {
 public:
  using Item = std::pair<std::int64_t, GenePtr>;
  using const_iterator = std::vector<Item>::const_iterator;

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(std::int64_t id) const { return find(id) != nullptr; }
  // nullptr when absent.
  GenePtr find(std::int64_t id) const;
  // KeyError when absent.
  const GenePtr& at(std::int64_t id) const;
  // Replaces in place, or appends a new id at the end.
  void set(std::int64_t id, GenePtr gene);
  // False when absent (nothing happens then).
  bool erase(std::int64_t id);
  std::vector<std::int64_t> keys() const;
  void clear() {
    items_.clear();
    ascending_ = true;
  }

 private:
  std::vector<Item>::const_iterator position(std::int64_t id) const;

  std::vector<Item> items_;
  bool ascending_ = true;  // the ids in items_ strictly ascend
};

// The knob and booster test of admission runs only when `interpretability`
// is given; `accuracy` and `time_tolerance` play no part. An absent booster
// passes the booster test unless `absent_booster_allowed` is off, when no
// transformer allows it.
struct GenomeAddArgs {
  std::optional<int> accuracy = std::nullopt;
  std::optional<int> time_tolerance = std::nullopt;
  std::optional<int> interpretability = std::nullopt;
  std::optional<std::string> booster = std::nullopt;
  bool dup_check = true;
  bool absent_booster_allowed = true;
};

class Genome {
 public:
  using AddArgs = GenomeAddArgs;

  // Admits `new_gene` under the next id; false (nothing changed) when the
  // knob test or the duplicate test refuses it. A gene that already carries
  // an id fails with "Cannot modify existing index of a gene".
  bool add(GenePtr new_gene, const std::string& gene_source = "", const AddArgs& args = {});
  bool add(GenePtr new_gene, const std::string& gene_source, bool dup_check) {
    return add(std::move(new_gene), gene_source, AddArgs{.dup_check = dup_check});
  }

  GeneMap& genes() { return genes_; }
  const GeneMap& genes() const { return genes_; }
  GeneMap& dead_genes() { return dead_genes_; }
  const GeneMap& dead_genes() const { return dead_genes_; }
  std::int64_t gene_counter() const { return gene_counter_; }
  const std::map<std::int64_t, std::string>& genes_sources() const { return genes_sources_; }

  // Walk over all genes in genome order.
  GeneMap::const_iterator begin() const { return genes_.begin(); }
  GeneMap::const_iterator end() const { return genes_.end(); }
  std::size_t size() const { return genes_.size(); }
  // KeyError for an id not in the genome (dead genes included).
  genes::Gene& operator[](std::int64_t id) const { return *genes_.at(id); }

  // The active genes in genome order; each flag is read when the walk
  // reaches its gene, so switching off a gene already passed is harmless.
  class ActiveRange {
   public:
    class iterator {
     public:
      iterator(GeneMap::const_iterator it, GeneMap::const_iterator end) : it_(it), end_(end) { skip(); }
      const GenePtr& operator*() const { return it_->second; }
      iterator& operator++() {
        ++it_;
        skip();
        return *this;
      }
      bool operator==(const iterator& o) const { return it_ == o.it_; }

     private:
      void skip() {
        while (it_ != end_ && !it_->second->active()) ++it_;
      }
      GeneMap::const_iterator it_, end_;
    };
    explicit ActiveRange(const GeneMap& m) : m_(&m) {}
    iterator begin() const { return {m_->begin(), m_->end()}; }
    iterator end() const { return {m_->end(), m_->end()}; }

   private:
    const GeneMap* m_;
  };
  ActiveRange iter_active() const { return ActiveRange(genes_); }
  std::size_t len_active() const;

  // Flips or perturbs one gene drawn from the sorted ids (one draw always,
  // before the action is looked at). IllegalArgumentError for another action.
  bool mutate(std::string_view action, core::RandomState& rnd);
  // Removes the listed genes (into the dead genes), perturbing instead while
  // a gene has perturbations left; true when one was removed.
  bool prune(const std::vector<std::int64_t>& list_to_prune, core::RandomState& rnd);
  // Removes the first `num_to_prune` listed genes that are present.
  bool prune_bycount(std::int64_t num_to_prune, const std::vector<std::int64_t>& list_to_maybe_prune);
  void prune_features(const std::vector<std::int64_t>& /*list_to_prune*/) {}

  // Id to {"source", "tr_name", "gene_name", "params", "key"} for the
  // active genes.
  core::Value get_stats() const;
  // "Genome({0: <key>:active, ...})".
  std::string repr() const;
  // Same ids holding equal genes (class and key); flags, sources, dead genes
  // and counter take no part.
  bool operator==(const Genome& other) const;

  // For loading: the stored state as it was.
  void restore(GeneMap genes, GeneMap dead_genes, std::int64_t gene_counter,
               std::map<std::int64_t, std::string> genes_sources);

 private:
  bool passes_knobs(const genes::Gene& gene, const AddArgs& args) const;
  bool is_repeat(const genes::Gene& existing, const genes::Gene& new_gene) const;

  GeneMap genes_;
  GeneMap dead_genes_;
  std::int64_t gene_counter_ = 0;
  std::map<std::int64_t, std::string> genes_sources_;
};

// Whether the setting `debug_evolve` is on (read afresh).
bool debug_evolve();
// A datum that carries user data (a gene key, a column or feature name) in a
// debug line, marked so that anonymised logs and captures mask it.
inline std::string marked(const std::string& datum) {
  return "<<<" + datum + ">>>";
}
// print_debug of one finished line when `debug_evolve` is on.
void debug_evolve_line(const std::string& line);

}  // namespace vennelcore::evolution
