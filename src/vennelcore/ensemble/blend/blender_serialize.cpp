// The saved form of the blenders. The scorer is saved by its registry key
// and found again on loading; nothing refers to files or to the process.
#include "vennelcore/storage/serialization.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/blend/linear_blender.h"
#include "vennelcore/ensemble/messages.h"

namespace vennelcore::ensemble {
namespace {

std::string scorer_key(const std::optional<BlendScorer>& s) {
  if (!s) return {};
  // A scorer without a key could not be told from an absent one after loading, so saving stops
  // here instead of dropping it silently.
  if (s->key.empty()) throw ValueError(std::string(messages::kUnsavedScorer));
  return s->key;
}

std::optional<BlendScorer> scorer_of(const std::string& key) {
  if (key.empty()) return std::nullopt;
  return BlendScorer::from_key(key);
}

}  // namespace

// The archive is binary and carries no field names, so the order and types written here must match
// load exactly. The context is left out, and a loaded blender does not get it back.
template <class Archive>
void LinearBlenderEx::save(Archive& ar, std::uint32_t) const {
  ar(cereal::base_class<MetaModel>(this));
  const std::optional<std::int64_t> blend_code =
      blender ? std::optional<std::int64_t>(static_cast<std::int64_t>(*blender)) : std::nullopt;
  ar(experiment_id, n_classes, scorer_key(score_f), maximize, classification, labels, precision, repeats,
     seed, verbose, n_jobs, static_cast<std::int64_t>(optimizer), pdim, maxiter, popsize, n_iter, increment,
     rounds, n_models, weights, blend_code, X_shape);
}

// The version argument is ignored: whatever version was stored, the same layout is read. Adding,
// removing or moving a field therefore makes earlier archives unreadable unless the version is
// used to tell them apart.
template <class Archive>
void LinearBlenderEx::load(Archive& ar, std::uint32_t) {
  ar(cereal::base_class<MetaModel>(this));
  std::string key;
  std::int64_t optimizer_code = 0;
  std::optional<std::int64_t> blend_code;
  // The scorer key and the two enum codes are read into locals, because the fields they belong to
  // have to be rebuilt from them.
  ar(experiment_id, n_classes, key, maximize, classification, labels, precision, repeats, seed, verbose,
     n_jobs, optimizer_code, pdim, maxiter, popsize, n_iter, increment, rounds, n_models, weights, blend_code,
     X_shape);
  score_f = scorer_of(key);
  // Any code other than that of `evo` loads as the hill climber.
  optimizer = optimizer_code == static_cast<std::int64_t>(BlendOptimizer::evo) ? BlendOptimizer::evo
                                                                               : BlendOptimizer::hc;
  // The reset matters when loading into a blender that was already fitted. Code 1 is read as the
  // geometric mean and any other as the arithmetic mean, so the enum's numbering must not change.
  blender.reset();
  if (blend_code) blender = *blend_code == 1 ? BlendKind::geometric_mean : BlendKind::arithmetic_mean;
}

template <class Archive>
void LinearBlender::save(Archive& ar, std::uint32_t) const {
  ar(cereal::base_class<MetaModel>(this));
  // The field order differs from that of LinearBlenderEx: `labels`, for example, comes after
  // `weights` here. The two layouts can't be exchanged.
  ar(experiment_id, shuffle_columns, seed, n_classes, scorer_key(score_f), score_f_name, maximize,
     classification, precision, verbose, repeats, n_models, weights, labels, n_iter, increment, rounds,
     X_shape);
}

template <class Archive>
void LinearBlender::load(Archive& ar, std::uint32_t) {
  ar(cereal::base_class<MetaModel>(this));
  std::string key;
  ar(experiment_id, shuffle_columns, seed, n_classes, key, score_f_name, maximize, classification, precision,
     verbose, repeats, n_models, weights, labels, n_iter, increment, rounds, X_shape);
  score_f = scorer_of(key);
}

// The template bodies exist only in this source file, so each archive type has to be instantiated
// here; using another one elsewhere would fail at link time.
template void LinearBlenderEx::save(cereal::PortableBinaryOutputArchive&, std::uint32_t) const;
template void LinearBlenderEx::load(cereal::PortableBinaryInputArchive&, std::uint32_t);
template void LinearBlender::save(cereal::PortableBinaryOutputArchive&, std::uint32_t) const;
template void LinearBlender::load(cereal::PortableBinaryInputArchive&, std::uint32_t);

}  // namespace vennelcore::ensemble

VZ_REGISTER_TYPE(vennelcore::ensemble::LinearBlenderEx, "LinearBlenderEx")
VZ_CLASS_VERSION(vennelcore::ensemble::LinearBlenderEx, 1)
VZ_REGISTER_TYPE(vennelcore::ensemble::LinearBlender, "LinearBlender")
VZ_CLASS_VERSION(vennelcore::ensemble::LinearBlender, 1)
