/*
 * Runs a list of transformers one after another on the same input frame and joins their outputs
 * side by side under gene-prefixed names. fit, fit_transform and transform all go through bind,
 * whose fitting flag decides whether the transformers learn and whether output names and
 * descriptions are recorded. write_to_vexo walks the same list in the same order to append scoring
 * ops. good_rows stands apart and marks the rows whose label is usable for fitting.
 */
#include "vennelcore/transformers/base/feature_union.h"

#include <algorithm>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/separators.h"

namespace vennelcore::transformers {

SequentialFeatureUnion::SequentialFeatureUnion(std::vector<UnionEntry> transformer_list, std::string target,
                                               std::vector<std::string> output_features_to_drop_more,
                                               int64_t seed)
    : transformer_list_(std::move(transformer_list)),
      target_(std::move(target)),
      output_features_to_drop_more_(std::move(output_features_to_drop_more)),
      seed_(seed) {
  // An inherited member, so it cannot be set in the initialiser list; bind drops columns by
  // output_features_to_drop_more_ instead.
  output_features_to_drop_ = std::vector<std::string>{};
}

const TransformerClassInfo& SequentialFeatureUnion::class_info() const {
  return transformer_class(kClassName);
}

// Every transformer gets the whole of X, not the output of the one before it. With fitting off
// there is no check for an empty list, and an empty union gives an empty frame.
framekit::Frame SequentialFeatureUnion::bind(const framekit::Frame& X, const Target& y,
                                             const FitParams& fit_params, bool fitting) {
  if (fitting) {
    VZ_ASSERT(!transformer_list_.empty(), kNoTransformers);
    // Seeded once before the loop, so what a gene draws from these generators depends on the genes
    // ahead of it; reordering the list can change a fit.
    core::process_rng().seed(seed_);
  }
  std::vector<framekit::Frame> parts;
  std::vector<std::string> names;
  DescMap descs;
  for (const UnionEntry& e : transformer_list_) {
    framekit::Frame out =
        fitting ? e.transformer->fit_transform(X, y, fit_params) : e.transformer->transform(X, y, fit_params);
    std::vector<std::string> renamed;
    renamed.reserve(out.ncols());
    for (const std::string& n : out.names()) renamed.push_back(e.gene_id + utils::gene_id_postfix + n);
    if (out.ncols() > 0) out.set_names(renamed);
    // Runs after the renaming, so the drop list has to hold prefixed names: for gene 2 and its
    // column age, 2_age is dropped while a bare age matches nothing.
    out.delete_columns_if_present(output_features_to_drop_more_);
    if (fitting) {
      // Descriptions are not filtered by the drop list, so they can cover columns that are absent
      // from the result.
      for (const auto& [name, desc] : e.transformer->full_feature_desc()) {
        descs.set(e.gene_id + utils::gene_id_postfix + name, desc);
      }
    }
    if (out.ncols() == 0) continue;
    names.insert(names.end(), out.names().begin(), out.names().end());
    parts.push_back(std::move(out));
  }
  framekit::Frame result = parts.empty() ? framekit::Frame() : framekit::cbind(parts);
  if (fitting) {
    // Set only after every gene has run: an exception in the loop leaves the earlier names and
    // descriptions, though transformers already fitted keep their new state.
    transformed_features_ = result.names();
    for (const auto& [name, desc] : descs) full_feature_desc_.set(name, desc);
  }
  return result;
}

SequentialFeatureUnion& SequentialFeatureUnion::fit(const framekit::Frame& X, const Target& y,
                                                    const FitParams& fit_params) {
  // The frame is built and discarded because the output names are only known from it.
  bind(X, y, fit_params, true);
  return *this;
}

framekit::Frame SequentialFeatureUnion::fit_transform(const framekit::Frame& X, const Target& y,
                                                      const FitParams& fit_params) {
  return bind(X, y, fit_params, true);
}

framekit::Frame SequentialFeatureUnion::transform(const framekit::Frame& X, const Target& y,
                                                  const FitParams& fit_params) {
  return bind(X, y, fit_params, false);
}

bool SequentialFeatureUnion::contains_text_transformers() const {
  return std::any_of(transformer_list_.begin(), transformer_list_.end(),
                     [](const UnionEntry& e) { return e.is_text; });
}

bool SequentialFeatureUnion::contains_cnn_transformers() const {
  return std::any_of(transformer_list_.begin(), transformer_list_.end(),
                     [](const UnionEntry& e) { return e.is_cnn; });
}

bool SequentialFeatureUnion::contains_gpu_transformers() const {
  return std::any_of(transformer_list_.begin(), transformer_list_.end(),
                     [](const UnionEntry& e) { return e.transformer->flags().can_use_gpu; });
}

bool SequentialFeatureUnion::contains_tf_transformers() const {
  return std::any_of(transformer_list_.begin(), transformer_list_.end(),
                     [](const UnionEntry& e) { return e.transformer->flags().tensorflow; });
}

bool SequentialFeatureUnion::can_make_vexo() const {
  return std::all_of(transformer_list_.begin(), transformer_list_.end(),
                     [](const UnionEntry& e) { return e.transformer->flags().vexo; });
}

std::vector<bool> good_rows(const framekit::Column& y, const framekit::Column* classes) {
  std::vector<bool> keep(y.nrows());
  for (size_t i = 0; i < y.nrows(); ++i) keep[i] = !y.is_na(i);
  // With one class or none given, presence alone decides. For classes a and b, the labels a,
  // missing, c give true, false, false.
  if (classes && classes->nrows() > 1) {
    LabelEncoder enc;
    enc.fit(*classes);
    const std::vector<int64_t> pos = enc.positions(y);
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = keep[i] && pos[i] >= 0;
  }
  return keep;
}


vexo::VexoFrame SequentialFeatureUnion::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  vexo::VexoFrame res;
  // Each gene exports from the same iframe, so the ops land in the writer in list order and no
  // gene takes another's output as its input.
  for (const auto& e : transformer_list_) {
    vexo::VexoFrame o = e.transformer->write_to_vexo(vexo, iframe);
    std::vector<std::string> names;
    for (const auto& n : o.names()) names.push_back(e.gene_id + utils::gene_id_postfix + n);
    // Handles of our own: a column passed through keeps its name elsewhere.
    std::vector<vexo::VexoColumn> own;
    for (const auto& c : o) own.push_back(c.shallowcopy());
    o = vexo::VexoFrame(own);
    o.set_names(names);
    res.cbind(o);
  }
  return res;
}

}  // namespace vennelcore::transformers
