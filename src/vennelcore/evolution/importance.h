#pragma once
// The extended importance table an individual keeps from its last scoring:
// three independent lists (interactions, transformed features, original
// columns), each in its own order. Only the feature and original-column
// lists are read by the individual's operations.
//
// The models layer builds this table (with the same rows and field names);
// until its header is part of the tree the individual holds this copy of the
// shape, and the two become one type by an alias.
#include <cstdint>
#include <string>
#include <vector>

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

namespace vennelcore::evolution {

struct ExtendedImportance {
  struct ShortRow {
    std::string Interaction;
    std::int64_t Level = 0;
    double Gain = 0.0;
    double UnnormalizedGain = 0.0;
    template <class A>
    void serialize(A& ar) {
      ar(Interaction, Level, Gain, UnnormalizedGain);
    }
    bool operator==(const ShortRow&) const = default;
  };
  // One transformed feature: its name, level, relative and raw gain, the id
  // of the gene that made it (-1 when the name holds no id) and the original
  // columns it is built from, ascending. NaN gains are missing values.
  struct LongRow {
    std::string LInteraction;
    std::int64_t LLevel = 0;
    double LGain = 0.0;
    double LUnnormalizedGain = 0.0;
    std::int64_t geneid = -1;
    std::vector<std::string> FeatInteraction;
    std::size_t FeatLevel() const { return FeatInteraction.size(); }
    template <class A>
    void serialize(A& ar) {
      ar(LInteraction, LLevel, LGain, LUnnormalizedGain, geneid, FeatInteraction);
    }
    bool operator==(const LongRow&) const = default;
  };
  struct OrigRow {
    std::string OFeat;
    double OGain = 0.0;
    template <class A>
    void serialize(A& ar) {
      ar(OFeat, OGain);
    }
    bool operator==(const OrigRow&) const = default;
  };
  std::vector<ShortRow> shorts;
  std::vector<LongRow> longs;  // descending LGain
  std::vector<OrigRow> origs;  // descending OGain

  template <class A>
  void serialize(A& ar) {
    ar(shorts, longs, origs);
  }
  bool operator==(const ExtendedImportance&) const = default;
};

}  // namespace vennelcore::evolution
