#pragma once
// The ops that carry tables or models into the pipeline archive beside their
// records: k-means centroids, lookup and replacement tables, interval maps,
// matrices, XGBoost boosters (also for the "lightgbm" family, which is
// XGBoost's histogram booster), nested pipelines and vocabularies.
//
// Tables are written when the pipeline is saved in its protobuf form
// (`toprotobuf`); the model, nested-pipeline and vocabulary ops also write
// the entries of the text form (`write_aux_files`).
#include <memory>
#include <string>
#include <string_view>

#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/booster.h"

namespace vennelcore::vexo {

class VqT_KMeans : public VexoOp<VqT_KMeans> {
 public:
  static constexpr std::string_view NAME = "KMeans";
  static constexpr std::string_view CLASS = "VqT_KMeans";
  static constexpr std::string_view DOC =
      "Nearest of k centroids. Parameters: k (integer > 0), centroids (k lists of one real per input column), "
      "output (\"labels\": the index of the nearest centroid, lowest on ties, as one int32 column; "
      "\"distances\": the Euclidean distance to each centroid, one column each, in the input type).";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
};

class VqT_Map : public VexoOp<VqT_Map> {
 public:
  static constexpr std::string_view NAME = "Map";
  static constexpr std::string_view CLASS = "VqT_Map";
  static constexpr std::string_view DOC =
      "Lookup table joined onto the rows (left outer join). Parameters: map (pairs of a key, one value per input "
      "column, and a value, one per output column), missing (the output row of a key the map lacks). Where keys "
      "repeat, the first pair holds.";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
};

class VqT_IntervalMap : public VexoOp<VqT_IntervalMap> {
 public:
  static constexpr std::string_view NAME = "IntervalMap";
  static constexpr std::string_view CLASS = "VqT_IntervalMap";
  static constexpr std::string_view DOC =
      "Binning of one numeric column. Parameters: breakpoints (k increasing numbers), values (k + 2 rows, one "
      "entry per output column): x takes the row of the first breakpoint >= x, row k when it is above every "
      "breakpoint, row k + 1 when it is missing.";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
};

class VqT_Replace : public VexoOp<VqT_Replace> {
 public:
  static constexpr std::string_view NAME = "Replace";
  static constexpr std::string_view CLASS = "VqT_Replace";
  static constexpr std::string_view DOC =
      "Replacement of single values of one column. Parameter: map (pairs of a key and its replacement, either "
      "may be none); values equal to no key pass unchanged, and where keys repeat the first pair holds.";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
};

class VqT_MatrixProduct : public VexoOp<VqT_MatrixProduct> {
 public:
  static constexpr std::string_view NAME = "MatrixProduct";
  static constexpr std::string_view CLASS = "VqT_MatrixProduct";
  static constexpr std::string_view DOC =
      "Product with a fixed matrix. Parameter: matrix (one row of one real per input column for each output "
      "column): output j is the sum over i of matrix[j][i] times input i.";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
};

// The two booster ops: the booster is a constructor argument ("booster",
// "model"), not a parameter; `filename` names its entries.
class VqT_XGBoost : public VexoOp<VqT_XGBoost> {
 public:
  static constexpr std::string_view NAME = "XGBoost";
  static constexpr std::string_view CLASS = "VqT_XGBoost";
  static constexpr std::string_view DOC =
      "Raw scores of an XGBoost booster, one per output group. Argument: booster. Parameters: num_tree_limit "
      "(the trees used per group, 0 for all; default 0), filename (the model's entry).";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
  void write_aux_files(PipelineArchive& ziph, std::string_view base_dir,
                       bool parallel = false) const override;
  const std::shared_ptr<VexoBooster>& booster() const { return booster_; }

 protected:
  void take_arguments(ValueMap& kws) override;

 private:
  std::shared_ptr<VexoBooster> booster_;
};

class VqT_LightGBM : public VexoOp<VqT_LightGBM> {
 public:
  static constexpr std::string_view NAME = "LightGBM";
  static constexpr std::string_view CLASS = "VqT_LightGBM";
  static constexpr std::string_view DOC =
      "Raw scores of a LightGBM booster, one per class group; each input column is of float type. Argument: "
      "model. Parameters: num_tree_limit (the trees used per group, 0 for all; default 0), filename (the "
      "model's entry).";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
  void write_aux_files(PipelineArchive& ziph, std::string_view base_dir,
                       bool parallel = false) const override;
  const std::shared_ptr<VexoBooster>& model() const { return model_; }

 protected:
  void take_arguments(ValueMap& kws) override;

 private:
  std::shared_ptr<VexoBooster> model_;
};

// Runs a nested pipeline, held by its own writer and saved into the same
// archive in the folder `pwd`.
class VqT_ExecPipe : public VexoOp<VqT_ExecPipe> {
 public:
  static constexpr std::string_view NAME = "ExecPipe";
  static constexpr std::string_view CLASS = "VqT_ExecPipe";
  static constexpr std::string_view DOC =
      "Performs a transform according to a vexo pipeline file. Argument: writer (the VexoWriter that will be "
      "used to create the pipeline file). Parameters: filename (the location of the pipeline file, relative to "
      "pwd), pwd (the working directory for the pipeline).";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
  void write_aux_files(PipelineArchive& ziph, std::string_view base_dir,
                       bool parallel = false) const override;
  const std::shared_ptr<VexoWriter>& writer() const { return writer_; }
  const std::string& pwd() const { return pwd_; }

 protected:
  void take_arguments(ValueMap& kws) override;

 private:
  std::shared_ptr<VexoWriter> writer_;
  std::string pwd_;
};

// Token counts of one text column over a fixed vocabulary, as the count
// vectoriser of scikit-learn counts them.
class VqT_CountVectorizer : public VexoOp<VqT_CountVectorizer> {
 public:
  static constexpr std::string_view NAME = "CountVectorizer";
  static constexpr std::string_view CLASS = "VqT_CountVectorizer";
  static constexpr std::string_view DOC =
      "CountVectorizer in sklearn. Parameters: vocabulary (term to output column), binary, analyzer (\"word\", "
      "\"char\", \"char_wb\"), strip_accents (none, \"ascii\", \"unicode\"), lowercase, ngram_min, ngram_max, "
      "and with \"word\" stop_words and token_pattern.";
  using VexoOp::VexoOp;
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph,
                  std::string_view base_dir) const override;
  void write_aux_files(PipelineArchive& ziph, std::string_view base_dir,
                       bool parallel = false) const override;
  const ValueMap& vocabulary() const { return vocabulary_; }
  // The class-wide count of constructed ops: 0 at start-up, one more after
  // each construction that passes its checks, never reset. An op's
  // vocabulary entry is "CountVectorizer_vocabulary_<n>.toml" with the
  // count at its construction, so no two ops of a process share one.
  static std::int64_t ID();

 protected:
  void after_construction() override;

 private:
  ValueMap vocabulary_;
};

}  // namespace vennelcore::vexo
