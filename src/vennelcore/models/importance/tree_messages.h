#pragma once
// Fixed texts of the tree-dump parser and the feature-interaction collection.

namespace vennelcore::models::tree_messages {

// Progress lines of a dump read (%d: tree count).
inline constexpr const char* kConstructingTree = "Constructing tree #%d";
inline constexpr const char* kMaxTreesReached = "maxTrees reached";

// Errors of a dump read (%d: line number, %s: the line or the value).
inline constexpr const char* kUnparsableLine = "Tree dump line %d cannot be parsed: %s";
inline constexpr const char* kBadInteger = "Tree dump line %d: not an integer: %s";
inline constexpr const char* kBadNumber = "Tree dump line %d: not a number: %s";
inline constexpr const char* kBadGain = "Tree dump line %d: gain is not a finite number: %s";
inline constexpr const char* kMissingNode = "Tree dump has no line for node %d";
inline constexpr const char* kCyclicTree = "Tree dump node %d is its own ancestor";
inline constexpr const char* kNoSuchFile = "[Errno 2] No such file or directory: '%s'";
inline constexpr const char* kReadFailed = "[Errno 5] Input/output error: '%s'";
inline constexpr const char* kEmptyTreeText = "Tree dump text %d holds no node";

// Errors of the walk.
inline constexpr const char* kSplitWithoutChildren = "Split node %d lacks a subtree";
inline constexpr const char* kZeroCover = "Split node %d has zero cover";
inline constexpr const char* kTreesCollected =
    "The model has collected its interactions and takes no more trees";

// Progress of the interaction collection.
inline constexpr const char* kCollecting = "Collecting feature interactions";
inline constexpr const char* kCollectingUpTo = "Collecting feature interactions up to depth %d";
inline constexpr const char* kCollectingBatch = "collecting feature interactions for trees %d ... %d";
inline constexpr const char* kTimeToCollect = "time to collect: %.5g";
inline constexpr const char* kTimeToMerge = "time to merge: %.5g";
inline constexpr const char* kCollected = "%d feature interactions have been collected.";

}  // namespace vennelcore::models::tree_messages
