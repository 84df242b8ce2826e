#pragma once
// The importance tables of the engine as typed records: the raw table of one
// fitted model (a row per feature or interaction), the full table that the
// expansion makes of it (a short and a long list side by side), and the
// extended table that combines the tables of several models (lists of
// features, of transformed features and of original columns side by side).
// Each converts to and from a frame whose column names are the constants
// below, the names that every reader of these tables selects by.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cereal/access.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/base_class.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::models {

namespace imp_cols {
// The raw table.
inline constexpr std::string_view kFi = "fi";
inline constexpr std::string_view kFiDepth = "fi_depth";
inline constexpr std::string_view kGainRaw = "gain";
inline constexpr std::string_view kUnnormalizedGainRaw = "unnormalized gain";
// The full and the extended table.
inline constexpr std::string_view kInteraction = "Interaction";
inline constexpr std::string_view kDepth = "Depth";
inline constexpr std::string_view kGain = "Gain";
inline constexpr std::string_view kUnnormalizedGain = "Unnormalized Gain";
inline constexpr std::string_view kLInteraction = "LInteraction";
inline constexpr std::string_view kLDepth = "LDepth";
inline constexpr std::string_view kLGain = "LGain";
inline constexpr std::string_view kLUnnormalizedGain = "LUnnormalized Gain";
inline constexpr std::string_view kLevel = "Level";
inline constexpr std::string_view kLLevel = "LLevel";
inline constexpr std::string_view kGeneid = "geneid";
inline constexpr std::string_view kOFeat = "OFeat";
inline constexpr std::string_view kOGain = "OGain";
inline constexpr std::string_view kFeatInteraction = "FeatInteraction";
inline constexpr std::string_view kFeatLevel = "FeatLevel";
// The long forms.
inline constexpr std::string_view kRelativeImportance = "Relative Importance";
inline constexpr std::string_view kCoefficient = "Coefficient";
inline constexpr std::string_view kFeature = "Feature";
inline constexpr std::string_view kDescription = "Description";
inline constexpr std::string_view kOriginalFeature = "Original Feature";
}  // namespace imp_cols

inline constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// One row of a raw importance table. `unnormalized_gain` is set once the
// expansion has normalised `gain`.
struct RawImportanceRow {
  std::string fi;
  std::int64_t fi_depth = 0;
  double gain = 0.0;
  std::optional<double> unnormalized_gain{};

  template <class A>
  void serialize(A& ar) {
    ar(fi, fi_depth, gain, unnormalized_gain);
  }
};

struct RawImportance {
  std::vector<RawImportanceRow> rows;

  std::size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }
  // Columns fi (str), fi_depth (int32), gain (the working float type), and
  // "unnormalized gain" when every row has one.
  framekit::Frame to_frame() const;
  // Reads fi, fi_depth and gain by name (KeyError naming a missing column);
  // other columns are ignored.
  static RawImportance from_frame(const framekit::Frame& frame);

  template <class A>
  void serialize(A& ar) {
    ar(rows);
  }
};

// One entry of the short or the long list of a full importance table.
// Missing gains are NaN.
struct ImpEntry {
  std::string name;
  std::int64_t depth = 0;
  double gain = kMissing;
  double unnormalized_gain = kMissing;

  template <class A>
  void serialize(A& ar) {
    ar(name, depth, gain, unnormalized_gain);
  }
};

// The full importance table: the short list (the leading entries of every
// depth) and the long list (the entries of one depth), row i of each on row
// i, the shorter one padded with missing values.
struct FullImportance {
  std::vector<ImpEntry> short_list;
  std::vector<ImpEntry> long_list;

  std::size_t nrows() const { return std::max(short_list.size(), long_list.size()); }
  // Interaction, Depth, Gain, Unnormalized Gain, LInteraction, LDepth, LGain,
  // LUnnormalized Gain, Level, LLevel; padded cells are NA.
  framekit::Frame to_frame() const;
  // The short list alone: Interaction, Depth, Gain, Unnormalized Gain.
  framekit::Frame short_frame() const;
  // Reads the lists back by column name; rows whose name is NA end a list.
  // Depths come from Depth/LDepth, or from Level/LLevel minus 1 when a frame
  // holds only the levels.
  static FullImportance from_frame(const framekit::Frame& frame);

  template <class A>
  void serialize(A& ar) {
    ar(short_list, long_list);
  }
};

// The extended importance table of an individual or of a final model.
struct ExtendedImportance {
  struct ShortRow {
    std::string Interaction;
    std::int64_t Level = 0;
    double Gain = kMissing;
    double UnnormalizedGain = kMissing;

    template <class A>
    void serialize(A& ar) {
      ar(Interaction, Level, Gain, UnnormalizedGain);
    }
  };
  struct LongRow {
    std::string LInteraction;
    std::int64_t LLevel = 1;
    double LGain = kMissing;
    double LUnnormalizedGain = kMissing;
    std::int64_t geneid = -1;
    // The original columns the feature is built from, sorted, distinct.
    std::vector<std::string> FeatInteraction;
    std::int64_t FeatLevel() const { return static_cast<std::int64_t>(FeatInteraction.size()); }

    template <class A>
    void serialize(A& ar) {
      ar(LInteraction, LLevel, LGain, LUnnormalizedGain, geneid, FeatInteraction);
    }
  };
  struct OrigRow {
    std::string OFeat;
    double OGain = kMissing;

    template <class A>
    void serialize(A& ar) {
      ar(OFeat, OGain);
    }
  };

  std::vector<ShortRow> shorts;
  std::vector<LongRow> longs;
  std::vector<OrigRow> origs;

  std::size_t nrows() const { return std::max({shorts.size(), longs.size(), origs.size()}); }
  bool operator==(const ExtendedImportance&) const;

  // The 13 columns in the order Interaction, Level, Gain, Unnormalized Gain,
  // LInteraction, LLevel, LGain, LUnnormalized Gain, geneid, OFeat,
  // FeatInteraction, FeatLevel, OGain. Past the end of its list: Level and
  // LLevel -1, OFeat "", FeatInteraction "()", FeatLevel 0, the rest NA.
  // Level and LLevel are in the smallest integer type that holds them;
  // FeatInteraction holds the tuple's text form ("('age', 'zip')").
  framekit::Frame to_frame() const;
  static ExtendedImportance from_frame(const framekit::Frame& frame);

  template <class A>
  void serialize(A& ar) {
    ar(shorts, longs, origs);
  }
};

// Description of each transformed feature, in the order the pipeline gives.
using FeatureDesc = transformers::DescMap;

// A raw importance table carried in a Value (a model's stored importance).
class RawImportanceObject : public core::ValueObject {
 public:
  explicit RawImportanceObject(RawImportance table) : table(std::move(table)) {}
  std::string type_name() const override { return "DataFrame"; }
  std::string repr() const override;
  std::shared_ptr<core::ValueObject> clone() const override {
    return std::make_shared<RawImportanceObject>(table);
  }
  RawImportance table;

  // A model's stored table travels with the model (object files, hand-over
  // to a worker).
  template <class Archive>
  void serialize(Archive& ar) {
    ar(cereal::base_class<core::ValueObject>(this), table);
  }

 private:
  RawImportanceObject() = default;
  friend class cereal::access;
};

// The working float precision of importance gains: true when the setting
// `transformer_precision` (fixed at load) is "float32".
bool importance_float32();
// `value` in the working precision (rounded to float when it is float32).
double to_working_precision(double value);

}  // namespace vennelcore::models

// The table object is a ValueObject, whose free `serialize` would also match.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::RawImportanceObject,
                                   cereal::specialization::member_serialize);
