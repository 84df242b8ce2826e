/*
 * Stores an individual's genes under ids handed out by a counter, and decides which genes enter,
 * change or leave. A new gene must pass the knob test and the repeat test before it gets an id and
 * a source tag. Later calls flip, perturb or prune genes through GeneMap, and pruning files the
 * same gene object among the dead genes before it erases the live entry. Source tags stay after
 * their gene has gone.
 */
#include "vennelcore/evolution/individual/genome.h"

#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/messages.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::evolution {

using core::Value;
using core::ValueMap;

bool debug_evolve() {
  return config::config().get_bool("debug_evolve");
}

void debug_evolve_line(const std::string& line) {
  if (debug_evolve()) logging::print_debug(line);
}

// --- GeneMap ---------------------------------------------------------------

std::vector<GeneMap::Item>::const_iterator GeneMap::position(std::int64_t id) const {
  if (ascending_) {
    // The bisection relies on ascending_. With ids 0, 2, 5 a search for 3 stops at 5, so the id
    // found must still be compared before it counts as a hit.
    const auto it = std::lower_bound(items_.begin(), items_.end(), id,
                                     [](const Item& i, std::int64_t v) { return i.first < v; });
    return it != items_.end() && it->first == id ? it : items_.end();
  }
  return std::find_if(items_.begin(), items_.end(), [id](const Item& i) { return i.first == id; });
}

GenePtr GeneMap::find(std::int64_t id) const {
  const auto it = position(id);
  return it == items_.end() ? nullptr : it->second;
}

const GenePtr& GeneMap::at(std::int64_t id) const {
  const auto it = position(id);
  if (it == items_.end()) throw KeyError(std::to_string(id));
  return it->second;
}

void GeneMap::set(std::int64_t id, GenePtr gene) {
  const auto it = position(id);
  if (it != items_.end()) {
    // position gives a const iterator, so its offset is used to reach the writable item. The gene
    // changes but its slot does not, and the walking order stays as it was.
    items_[static_cast<std::size_t>(it - items_.begin())].second = std::move(gene);
    return;
  }
  // Ids 0, 1, 5 followed by 3 switch the flag off. It stays off until clear, even when the id that
  // broke the order is erased.
  if (!items_.empty() && id < items_.back().first) ascending_ = false;
  items_.emplace_back(id, std::move(gene));
}

bool GeneMap::erase(std::int64_t id) {
  const auto it = position(id);
  if (it == items_.end()) return false;
  // The items after it close up in their old order, so an ascending list is still ascending and
  // the flag needs no update.
  items_.erase(it);
  return true;
}

std::vector<std::int64_t> GeneMap::keys() const {
  std::vector<std::int64_t> out;
  out.reserve(items_.size());
  for (const Item& it : items_) out.push_back(it.first);
  return out;
}

// --- admission ----------------------------------------------------------------

bool Genome::passes_knobs(const genes::Gene& gene, const AddArgs& args) const {
  // Without an interpretability the booster is not looked at either, even when one is given.
  if (!args.interpretability) return true;
  const int k = *args.interpretability;
  const transformers::TransformerClassInfo& t = gene.gene_class().transformer_info();
  // Both bounds are inclusive: a class with interpretability_min 3 and interpretability 7 admits k
  // from 3 to 7 and is refused at 2 and at 8.
  if (t.flags.interpretability < k) return false;
  if (t.flags.interpretability_min > k) return false;
  if (!t.enabled()) return false;
  // An absent booster skips the booster test by default: the Boruta and
  // permutation schemes give knobs without a booster, and refusing every
  // gene for it would leave their seeds empty.
  if (!args.booster) return args.absent_booster_allowed;
  if (!t.flags.allows_booster(*args.booster)) return false;
  return true;
}

bool Genome::is_repeat(const genes::Gene& existing, const genes::Gene& new_gene) const {
  bool matched = false;
  // Two genes of one listed class are repeats as soon as the listed parameter is equal, however
  // much the others differ. A parameter that is missing counts as null, so two genes that both
  // lack it match as well.
  for (const auto& [cls, param] : genes::unique_genes()) {
    if (cls->name != existing.class_name()) continue;
    if (cls->name != new_gene.class_name()) continue;
    const Value* a = existing.parameters().find(Value(param));
    const Value* b = new_gene.parameters().find(Value(param));
    const Value none;
    if (core::py_equal(a ? *a : none, b ? *b : none)) matched = true;
  }
  if (matched) return true;
  return existing.equal_except_random_state_and_output_features_to_drop(new_gene);
}

bool Genome::add(GenePtr new_gene, const std::string& gene_source, const AddArgs& args) {
  // Both tests come before any change, so a refused gene uses up no id and the next one admitted
  // gets the number it would have had.
  if (!passes_knobs(*new_gene, args)) return false;
  if (args.dup_check) {
    for (const auto& [id, g] : genes_)
      if (is_repeat(*g, *new_gene)) return false;
  }
  // This goes first because it can throw for a gene that already has an id, and at this point
  // neither the sources nor the genes nor the counter have changed.
  new_gene->set_index(gene_counter_);
  genes_sources_[gene_counter_] = gene_source;
  genes_.set(gene_counter_, std::move(new_gene));
  ++gene_counter_;
  return true;
}

std::size_t Genome::len_active() const {
  std::size_t n = 0;
  for (const auto& [id, g] : genes_)
    if (g->active()) ++n;
  return n;
}

// --- mutation and pruning --------------------------------------------------

bool Genome::mutate(std::string_view action, core::RandomState& rnd) {
  // Sorting makes the draw depend on which ids are present and not on the order in which they were
  // inserted.
  std::vector<std::int64_t> keys = genes_.keys();
  std::sort(keys.begin(), keys.end());
  const std::int64_t i = rnd.choice_one(std::span<const std::int64_t>(keys));
  genes::Gene& gene = *genes_.at(i);
  if (action == "flip") {
    gene.toggle_active();
    // The flip has just switched off the last active gene, so it is switched on again. The call
    // still returns true although the genome is as it was.
    if (len_active() == 0) gene.toggle_active(true);
    return true;
  }
  if (action == "perturb") {
    gene.mutate(rnd);
    return true;
  }
  throw IllegalArgumentError(fmt::format(fmt::runtime(messages::kUnknownAction), action));
}

bool Genome::prune(const std::vector<std::int64_t>& list_to_prune, core::RandomState& rnd) {
  bool did_prune = false;
  for (const std::int64_t g : list_to_prune) {
    const GenePtr gene = genes_.find(g);
    if (!gene) continue;
    // A gene below its class's maxperturb stays alive under the same id and does not count as
    // pruned. A call that only perturbs therefore returns false.
    if (gene->count_perturb() < gene->gene_class().maxperturb) {
      gene->mutate(rnd);
      debug_evolve_line(
          fmt::format(fmt::runtime(messages::kPerturbedInstead), marked(gene->str()), gene->count_perturb()));
      continue;
    }
    dead_genes_.set(g, gene);
    debug_evolve_line(fmt::format(fmt::runtime(messages::kPruned), marked(gene->str())));
    genes_.erase(g);
    did_prune = true;
  }
  return did_prune;
}

bool Genome::prune_bycount(std::int64_t num_to_prune, const std::vector<std::int64_t>& list_to_maybe_prune) {
  bool did_prune = false;
  std::int64_t count = 0;
  // Absent ids do not use up the quota: with num_to_prune 2 and the list 7, 3, 9, where 7 is
  // absent, genes 3 and 9 go. There is no perturbing here, unlike in prune.
  for (const std::int64_t g : list_to_maybe_prune) {
    const GenePtr gene = genes_.find(g);
    if (!gene) continue;
    if (count >= num_to_prune) break;
    dead_genes_.set(g, gene);
    debug_evolve_line(fmt::format(fmt::runtime(messages::kPrunedByCount), g, marked(gene->str())));
    genes_.erase(g);
    ++count;
    did_prune = true;
  }
  // The setting is tested here as well, so that the list text is built only when it will be
  // printed.
  if (!did_prune && debug_evolve()) {
    Value::List ids;
    for (const std::int64_t g : list_to_maybe_prune) ids.emplace_back(g);
    logging::print_debug(fmt::format(fmt::runtime(messages::kFailedPruneByCount), num_to_prune,
                                     core::py_repr(Value::list(ids))));
  }
  return did_prune;
}

// --- views -------------------------------------------------------------------

Value Genome::get_stats() const {
  Value out = Value::dict();
  for (const auto& [id, g] : genes_) {
    if (!g->active()) continue;
    // An id without a source tag is reported with an empty source and does not fail.
    const auto src = genes_sources_.find(id);
    out.set(Value(id),
            Value::dict({{Value("source"), Value(src == genes_sources_.end() ? std::string() : src->second)},
                         {Value("tr_name"), Value(g->gene_class().transformer_name)},
                         {Value("gene_name"), Value(g->class_name())},
                         {Value("params"), Value(g->parameters())},
                         {Value("key"), Value(g->key())}}));
  }
  return out;
}

std::string Genome::repr() const {
  std::string out = "Genome({";
  bool first = true;
  for (const auto& [id, g] : genes_) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(id) + ": " + g->str();
  }
  return out + "})";
}

bool Genome::operator==(const Genome& other) const {
  if (size() != other.size()) return false;
  // Equal sizes and unique ids make one direction enough: if each id here is found in the other
  // genome, that one can hold no further ids. The order of the genes is not compared.
  for (const auto& [id, g] : genes_) {
    const GenePtr o = other.genes_.find(id);
    if (!o || !(*g == *o)) return false;
  }
  return true;
}

void Genome::restore(GeneMap genes, GeneMap dead_genes, std::int64_t gene_counter,
                     std::map<std::int64_t, std::string> genes_sources) {
  genes_ = std::move(genes);
  dead_genes_ = std::move(dead_genes);
  // The counter must lie above each id in the restored genes. add files a new gene through
  // GeneMap::set, which would replace a live gene that already holds the number.
  gene_counter_ = gene_counter;
  genes_sources_ = std::move(genes_sources);
}

}  // namespace vennelcore::evolution
