#pragma once
// One gene: a transformer of an individual's feature pipeline with its input
// columns and parameter values, of one gene kind. It validates its
// parameters, mutates them, gives its identity keys, builds its transformer
// and is stored as (kind, parameters, active flag, index).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/default_ordered_dict.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/genes/gene_class.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::genes {

// The gene cache's bookkeeping: lists of file paths under keys such as
// "train_X_path"; a missing key reads as a new empty list.
using GeneInfo = core::DefaultOrderedDict<std::string, std::vector<std::string>,
                                          core::ValueInitFactory<std::vector<std::string>>>;

// Text form of a parameter value inside identity keys: a list becomes a list
// of texts (functions by their name), anything else one text.
core::Value list2str(const core::Value& value);

class Gene {
 public:
  // Validates `params` against the kind (see gene.cpp for the rules).
  Gene(const GeneClass& cls, const core::ValueMap& params, bool active = true, std::int64_t idx = -1);

  const GeneClass& gene_class() const { return *cls_; }
  const std::string& class_name() const { return cls_->name; }
  const core::ValueMap& parameters() const { return params_; }
  // The columns of every column-list parameter in parameter order (plus the
  // time-group columns and lag feature of time-series kinds), without repeats.
  // Under `hard_asserts` the names are checked against the gene's built
  // transformer, which stores `random_state` in a gene that has none.
  std::vector<std::string> input_feature_names();

  std::int64_t index() const { return idx_; }
  // Assignable once, while the index is -1.
  void set_index(std::int64_t idx);
  bool active() const { return active_; }
  // Empties the drop list where it stands; an entry that holds no list
  // (none) is replaced by a new empty list.
  void clear_output_features_to_drop();
  void toggle_active(std::optional<bool> v = std::nullopt);
  // Sets one mutable parameter to a value drawn from its list; draws the
  // index and then the value from `rnd`, nothing for an inactive gene or a
  // kind without mutations. Counts every call.
  void mutate(core::RandomState& rnd);
  int count_perturb() const { return count_perturb_; }
  GeneInfo& info() { return info_; }
  const GeneInfo& info() const { return info_; }

  // Stores `random_state` when the gene has none and the given drop list,
  // then builds the transformer from every parameter.
  std::shared_ptr<transformers::Transformer> make_transformer(
      std::int64_t random_state = 42, bool copy = false,
      std::optional<std::vector<std::string>> output_features_to_drop = std::nullopt,
      std::optional<std::filesystem::path> tmp_dir = std::nullopt);

  // Identity keys, built from the current parameters at every call: the
  // parameter lists are shared values that may change in place, so a key
  // kept from an earlier call could name a gene that no longer is.
  std::string key() const;
  std::string key_no_random_state() const;
  std::string key_matches_predropped_data() const;
  std::string key_no_random_state_or_output_features_to_drop() const;

  bool operator==(const Gene& other) const;
  bool equal_except_random_state(const Gene& other) const;
  bool equal_except_random_state_and_output_features_to_drop(const Gene& other) const;
  // "<key>:active" or "<key>:disabled".
  std::string str() const;

  // The stored form {'class': name, 'params': {...}, 'active': b, 'idx': i}
  // and the gene rebuilt from it through the constructor.
  core::Value to_value() const;
  static Gene from_value(const core::Value& stored);
  // A new gene built from this one's stored form (fresh caches and counters).
  Gene copy() const;

 private:
  void set_param(const std::string& name, core::Value value);

  const GeneClass* cls_;
  core::ValueMap params_;
  bool active_;
  std::int64_t idx_;
  int count_perturb_ = 0;
  GeneInfo info_{core::ValueInitFactory<std::vector<std::string>>{}};
};

}  // namespace vennelcore::genes
