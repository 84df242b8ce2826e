#pragma once
// A gene kind: the class-level facts of one row of the gene catalogue (its
// transformer, column type, column bounds, valid parameters and mutation
// table) and the two class operations a kind may redefine, the column-count
// draw and the default parameters. Kinds are compared by identity: every
// reference points at a row of the catalogue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::genes {

// One mutable parameter and its candidate values; the first is the default.
struct Mutation {
  std::string name;
  std::vector<core::Value> values;
};

// How a kind draws the column count of a new random gene.
enum class CountRule {
  Base,       // weighted towards small counts between the column bounds
  One,        // always 1, drawing nothing
  NeuralNet,  // uniform between the lower bound and `count_upper`
};

// What a kind's own default parameters set on top of the mutation defaults.
enum class DefaultRule {
  Base,
  ClusterTargetEncode,     // clust_num 10, unique_vals/l2_norm false, num_folds 5, steepness 3, min_rows 10
  CvTargetEncode,          // num_folds 5, steepness 3, min_rows 10
  BinnedTargetEncode,      // bins from te_bin_list (else 25), then as CvTargetEncode
  BinnedWeightOfEvidence,  // bins from woe_bin_list (else 25), num_folds 5
};

inline const std::vector<std::string> kBaseValidParams = {"num_cols", "random_state",
                                                          "output_features_to_drop"};
inline const std::vector<std::string> kColumnParams = {"num_cols", "cat_cols", "dt_cols", "txt_cols",
                                                       "time_column"};

struct GeneClass {
  std::string name;
  std::string parent = "Gene";  // the kind it derives from
  std::string transformer_name = "Transformer";
  int mincols = 1;
  int maxcols = 8;
  int maxperturb = 0;
  std::string coltype = "numeric";
  double prob = 1.0;
  std::vector<std::string> valid_params = kBaseValidParams;
  std::vector<Mutation> mutations = {};
  std::optional<bool> for_multiclass = std::nullopt;
  std::optional<bool> classification = std::nullopt;
  int start_epoch = -1;
  bool clean_dead = true;
  CountRule count_rule = CountRule::Base;
  int count_upper = 20;  // the default upper bound of CountRule::NeuralNet
  DefaultRule default_rule = DefaultRule::Base;
  bool in_registry = true;  // false: defined but withheld from all_genes
  // The transformer's catalogue row, or a descriptor that reports itself
  // not enabled when that transformer is not part of this build.
  const transformers::TransformerClassInfo* transformer = nullptr;

  int min_ncols() const { return mincols; }
  int max_ncols() const { return maxcols; }
  const std::string& col_type() const { return coltype; }
  const std::optional<bool>& formulticlass() const { return for_multiclass; }
  const transformers::TransformerClassInfo& transformer_info() const { return *transformer; }
  // Whether the transformer is part of this build (its row has a factory or
  // is a real catalogue row).
  bool transformer_built() const;
  const Mutation* find_mutation(std::string_view param) const;
  bool accepts(std::string_view param) const;

  // Weights for k candidates favouring the first ones, normalised.
  static std::vector<double> get_probs(std::size_t k);
  // How many input columns a new random gene of the kind takes.
  std::int64_t sample_from_feature_num_distr(
      core::RandomState& rnd, std::int64_t n_features, std::optional<std::int64_t> min_rng = std::nullopt,
      std::optional<std::int64_t> max_rng = std::nullopt, std::optional<std::int64_t> accuracy = std::nullopt,
      std::optional<std::int64_t> time_tolerance = std::nullopt,
      std::optional<std::int64_t> interpretability = std::nullopt) const;
  // A fresh map of the kind's default parameters.
  core::ValueMap get_default_params() const;
};

using GeneClassRef = const GeneClass*;
using GeneClassList = std::vector<GeneClassRef>;

// The base kind `Gene` itself: not in the catalogue, used where a gene of the
// plain base is wanted.
const GeneClass& base_gene_class();

}  // namespace vennelcore::genes
