// The scoring-pipeline form of the text transformer: one VqT_ExecPipe in the
// calling pipeline, running a nested pipeline ("text_transformer_<uuid>")
// that holds every column's steps: the cell's text form, the fill of
// missing texts, the term counts, the tf-idf weights, the SVD projection and
// the zero padding.
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/estimator_exports.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/text/text_documents.h"
#include "vennelcore/transformers/text/text_transformer.h"
#include "vennelcore/vexo/base/writer.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {
namespace {

using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

// The column in the one text form of text_documents: numbers by their
// printf form (a missing number "nan"), other values as the cast writes
// them, then missing texts as the fill token.
VexoFrame vexo_text_cells(vexo::VexoWriter& sub, const VexoColumn& col) {
  VexoFrame text{col};
  if (col.type() != VexoType::STR) {
    text = VexoFrame{VexoColumn(col.name(), VexoType::STR)};
    core::ValueMap params;
    params[core::Value("type")] = core::Value("str");
    if (vexo::is_integer_type(col.type())) params[core::Value("format")] = core::Value(std::string(kIntTextFormat));
    if (vexo::is_float_type(col.type())) params[core::Value("format")] = core::Value(std::string(kRealTextFormat));
    sub += vexo::make<vexo::VqT_AsType>(VexoFrame{col}, text, std::move(params));
  }
  const VexoFrame filled = text.duplicate();
  sub += vexo::make<vexo::VqT_FillNa>(text, filled, {{core::Value("repl"), core::Value(std::string(kTextNaToken))}});
  return filled;
}

// The vectoriser's own export: the term counts, then for tf-idf the
// reweighting of its fitted tf-idf part.
VexoFrame vexo_terms(vexo::VexoWriter& sub, const TextColumnPipe& pipe, const VexoFrame& text) {
  return pipe.tf_idf ? export_tfidf_vectorizer(pipe.tfidf, sub, text) : export_count_vectorizer(pipe.count, sub, text);
}

VexoFrame vexo_projection(vexo::VexoWriter& sub, const TextColumnPipe& pipe, const VexoFrame& terms) {
  if (!pipe.svd) return terms;
  const VexoFrame in = vexo_cast(sub, terms, VexoType::FLOAT64);
  const Eigen::MatrixXd& comp = pipe.truncated_svd.components();
  VexoFrame out;
  core::Value::List matrix;
  for (Eigen::Index j = 0; j < comp.rows(); ++j) {
    out += VexoColumn(pipe.column + ".svd" + std::to_string(j), VexoType::FLOAT64);
    core::Value::List row;
    for (Eigen::Index i = 0; i < comp.cols(); ++i) row.emplace_back(comp(j, i));
    matrix.push_back(core::Value::list(std::move(row)));
  }
  sub += vexo::make<vexo::VqT_MatrixProduct>(in, out, {{core::Value("matrix"), core::Value::list(std::move(matrix))}});
  return out;
}

VexoFrame vexo_padding(vexo::VexoWriter& sub, const TextColumnPipe& pipe, const VexoFrame& block) {
  if (!pipe.min_dims || static_cast<std::int64_t>(block.size()) >= *pipe.min_dims) return block;
  VexoFrame out = vexo_cast(sub, block, VexoType::FLOAT64, VexoType::FLOAT64);
  for (auto j = static_cast<std::int64_t>(block.size()); j < *pipe.min_dims; ++j) {
    const VexoFrame zero{VexoColumn(pipe.column + ".pad" + std::to_string(j), VexoType::FLOAT64)};
    sub += vexo::make<vexo::VqT_NewColumn>(VexoFrame(), zero, {{core::Value("fill_value"), core::Value(0.0)}});
    out.cbind(zero);
  }
  return out;
}

}  // namespace

vexo::VexoFrame TextTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  for (const std::string& col : *input_feature_names_) (void)pipe_of(col);  // unfitted: nothing is written
  auto sub = std::make_shared<vexo::VexoWriter>(vexo.weak_from_this().lock());
  VexoFrame oframe;
  for (const std::string& col : *input_feature_names_) {
    const TextColumnPipe& pipe = pipe_of(col);
    const VexoFrame text = vexo_text_cells(*sub, iframe.select(col).get_column(0));
    VexoFrame block = vexo_padding(*sub, pipe, vexo_projection(*sub, pipe, vexo_terms(*sub, pipe, text)));
    block.set_names(get_names(col, block.size()));
    oframe.cbind(block);
  }
  vexo += vexo::make<vexo::VqT_ExecPipe>(
      iframe.select(*input_feature_names_), oframe,
      {{core::Value("filename"), core::Value(std::string(vexo::VexoWriter::PIPE_FILENAME))},
       {core::Value("pwd"), core::Value(pyformat(kTextSubPipeDir, uuid_))},
       {core::Value("writer"), core::Value(sub)}});
  VexoFrame out = oframe.select(*output_feature_names_);
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
