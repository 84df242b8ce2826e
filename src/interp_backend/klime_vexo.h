#pragma once
// The K-LIME models as a scoring pipeline: "klime_vexo.zip", holding
// "model.ini" (its section "columns" names the pipeline's inputs, then
// "model_pred") and "pipeline.vexo". From a row of the inputs the pipeline
// fills missing values with the training means, finds the row's cluster (the
// nearest k-means centre in standardised units, the level of the cluster
// column, or for LIME-SUP the row's surrogate-tree path), turns each
// categorical input into its level indicators (a missing or unseen level:
// all 0) and gives the reason codes "rc_<feature>" (coefficient times
// value), "rc_Intercept", "cluster_klime" and "predict_klime" (their sum), as
// the interpretation's K-LIME frame holds them.

#include <optional>
#include <string>
#include <vector>

#include "interp_backend/klime.h"
#include "interp_backend/klime_inputs.h"

namespace interp_backend {

struct KlimeVexoSpec {
  // The pipeline's inputs (a categorical one by its level indicators), the
  // linear models' columns and their missing-value fills.
  std::vector<LinearInput> inputs;
  std::vector<std::string> columns;
  std::vector<double> fills;
  const KlimeResult* klime = nullptr;
  // The column whose levels (klime->cluster_names) are the clusters; none
  // for k-means clusters.
  std::optional<std::string> cluster_col;
  // The clusters are the surrogate tree's leaves (LIME-SUP), named by their
  // paths: `cluster_col` is then kTreePathColumn, an input after the others
  // that holds a row's path as the stored tree gives it.
  bool tree_path_clusters = false;
};

// The input of a LIME-SUP pipeline that holds a row's surrogate-tree path.
inline constexpr const char* kTreePathColumn = "lime-sup-tree-path";

// Why no pipeline can be written for these models, or none when one can:
// names that "model.ini" cannot carry, or an input of the tree path's name
// beside the tree path.
std::optional<std::string> klime_vexo_refusal(const KlimeVexoSpec& s);

// Writes the archive at `path` (through a temporary name beside it); the
// same models and inputs give the same bytes.
void write_klime_vexo(const std::string& path, const KlimeVexoSpec& s);

}  // namespace interp_backend
