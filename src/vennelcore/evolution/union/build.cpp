/*
 * Turns a build description into a feature union, and at start-up installs that conversion as the
 * factory behind the individuals' pipeline builders.
 */
#include "vennelcore/evolution/union/build.h"

#include "vennelcore/evolution/union/gene_task.h"

namespace vennelcore::evolution {

std::shared_ptr<MyFeatureUnion> make_feature_union(UnionBuild build) {
  PipelineList entries;
  entries.reserve(build.entries.size());
  for (UnionGeneEntry& e : build.entries) {
    // The names cross over here: the entry's full `key` lands in `key2`, while `key` takes the
    // reduced one.
    entries.push_back({.action = std::move(e.name),
                       .trans = std::move(e.transformer),
                       .key = std::move(e.key_no_random_state_or_output_features_to_drop),
                       .key2 = std::move(e.key)});
  }
  // A build without entries fails here, since the constructor throws IndexError on an empty list.
  return std::make_shared<MyFeatureUnion>(
      std::move(entries), std::move(build.target), -1, std::move(build.output_features_to_drop_more),
      std::move(build.text_type_list), std::move(build.cnn_type_list), build.seed, std::move(build.context));
}

void install_feature_union() {
  register_union_tasks();
  set_union_factory([](UnionBuild b) -> std::shared_ptr<transformers::FeatureUnion> {
    return make_feature_union(std::move(b));
  });
}

}  // namespace vennelcore::evolution
