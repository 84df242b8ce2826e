#pragma once
// Fixed texts of the ensemble's meta models.

#include <string_view>

namespace vennelcore::ensemble::messages {

// LinearBlenderEx.
inline constexpr std::string_view kExRemainder = "LinearBlenderEx: dividing columns by n_classes leaves a remainder";
inline constexpr std::string_view kExNoModels = "LinearBlenderEx: number of models needs to be 1 or more";
inline constexpr std::string_view kExNoneWeights = "LinearBlenderEx: setting 'None' weights to zero";
inline constexpr std::string_view kExAllZero = "LinearBlenderEx: all weights are zero";
// {} the weights as "[0.000, 0.600, 0.400]", then the blend function's name.
inline constexpr std::string_view kExFinalWeights = "LinearBlenderEx: final weights = {} ({})";
// {} seed, score, weights as "[0.50, 0.25]", blend function.
inline constexpr std::string_view kExSeedBest = "LinearBlenderEx: seed {} {:.5f} {} ({})";
inline constexpr std::string_view kExFallBack = "LinearBlenderEx: Falling back to full data for meta-learner.";
inline constexpr std::string_view kExUsingTrain = "Using {} samples of training data for meta-learner.";
inline constexpr std::string_view kExUsingValid = "Using {} samples of validation data for meta-learner.";
inline constexpr std::string_view kExNoWeightsToShow = "LinearBlenderEx: a search result without weights has nothing to show";
inline constexpr std::string_view kExNoEvalPair = "LinearBlenderEx: eval_set holds no validation pair";
inline constexpr std::string_view kExNotFitted = "LinearBlenderEx: the blender has not been fitted";
inline constexpr std::string_view kExNoScorer = "LinearBlenderEx: no scorer to rate a blend with";
inline constexpr std::string_view kExNoClassCount = "LinearBlenderEx: a classification needs num_classes";
inline constexpr std::string_view kExNoRepeats = "LinearBlenderEx: repeats must be 1 or more, got {}";
inline constexpr std::string_view kExThreads = "LinearBlenderEx: n_jobs must be 1 or more, got {}";
inline constexpr std::string_view kExOneDim = "LinearBlenderEx: X must be a matrix, got shape {}";
inline constexpr std::string_view kExRows = "LinearBlenderEx: X has {} rows but y has {}";
inline constexpr std::string_view kExWeightRows = "LinearBlenderEx: X has {} rows but sample_weight has {}";
inline constexpr std::string_view kExContribWidth =
    "LinearBlenderEx: {} columns cannot be split into groups for {} models";

// Blend functions. {} X's shape, the number of weights, the group width.
inline constexpr std::string_view kBlendShape =
    "operands could not be broadcast together: X of shape {} against {} weights of {} columns each";

// The scorer registry, as blenders use it.
inline constexpr std::string_view kUnsavedScorer = "a scorer outside the registry cannot be saved";

// LinearBlender.
inline constexpr std::string_view kRemainder = "dividing columns with n_classes,leaves a remainder...";
inline constexpr std::string_view kNoModels = "number of models needs to be 1 or more";
inline constexpr std::string_view kIter = "LinearBlender: iter {}";
// {} weights text, scorer name, score.
inline constexpr std::string_view kInitial = "LinearBlender: weights={} yield initial {} score of {:.5f}";
// {} weights text, scorer name, previous score, new score.
inline constexpr std::string_view kImprovement = "LinearBlender: weights={} yield {} improvement from {:.5f} to {:.5f}";
inline constexpr std::string_view kRepeatWeights = "LinearBlender: weights = {} ";
inline constexpr std::string_view kFinal = "LinearBlender: final weights = {}";
inline constexpr std::string_view kNoScorerName = "LinearBlender: a scorer or a scorer name is needed";
inline constexpr std::string_view kNoScorer = "LinearBlender: no scorer to rate a blend with";
inline constexpr std::string_view kNeedsClassCount = "LinearBlender: a classification needs num_classes";
inline constexpr std::string_view kNotFitted = "LinearBlender: the blender has not been fitted";
inline constexpr std::string_view kPredictWidth = "LinearBlender: X has {} columns, expected {}";

}  // namespace vennelcore::ensemble::messages
