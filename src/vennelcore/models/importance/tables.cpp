/*
 * Converts the raw, full and extended importance tables between their typed records and frames,
 * and compares extended tables. Each to_frame spreads records into parallel columns of one length,
 * filling the rows past the end of a shorter list with padding. Each from_frame checks the columns
 * it needs, then reads cells by name and turns padding back into the end of a list or a skipped
 * row. The small helpers at the top hold the rules for missing cells, number types and tuple text,
 * so a change to one side of a conversion needs its counterpart changed too.
 */
#include "vennelcore/models/importance/tables.h"

#include <algorithm>

#include "framekit/base/types.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {

using framekit::Column;
using framekit::Frame;
using framekit::SType;

std::string name(std::string_view s) {
  return std::string(s);
}

// Gains of the raw and full tables pass through here and so take the working precision; the
// extended table builds its gain columns directly and stays in double.
Column real_column(const std::vector<double>& values) {
  Column c = Column::from_vector(values);
  return importance_float32() ? c.cast(SType::float32) : c;
}

// An empty optional becomes an NA cell, which is how rows past the end of a list are marked.
Column int_column(const std::vector<std::optional<std::int64_t>>& values, SType stype) {
  std::vector<framekit::Scalar> cells;
  cells.reserve(values.size());
  for (const auto& v : values) cells.push_back(v ? framekit::Scalar(*v) : framekit::Scalar());
  return Column::from_scalars(cells, stype);
}

// The smallest signed integer type that holds every value.
SType smallest_int_stype(const std::vector<std::int64_t>& values) {
  // Both bounds start at 0, so an empty vector gives int8.
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  for (std::int64_t v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The lowest value of each type is left out of its range: -127 still fits int8, while -128 moves
  // on to int16. A highest level of 200 exceeds 127 and gives int16 as well.
  if (lo >= INT8_MIN + 1 && hi <= INT8_MAX) return SType::int8;
  if (lo >= INT16_MIN + 1 && hi <= INT16_MAX) return SType::int16;
  if (lo >= INT32_MIN + 1 && hi <= INT32_MAX) return SType::int32;
  return SType::int64;
}

Column str_column(const std::vector<std::optional<std::string>>& values) {
  return Column::from_strings(values);
}

double real_at(const Frame& f, std::string_view col, std::size_t i) {
  const framekit::Scalar s = f.column(col).get(i);
  // An NA cell reads as NaN, the form in which the records hold a missing gain.
  return s.is_na() ? kMissing : s.as_double();
}

std::optional<std::int64_t> int_at(const Frame& f, std::string_view col, std::size_t i) {
  const framekit::Scalar s = f.column(col).get(i);
  if (s.is_na()) return std::nullopt;
  // The cell goes through double and is rounded to the nearest integer, so a column stored as
  // reals is accepted too; whole numbers are exact up to 2^53 in magnitude.
  return static_cast<std::int64_t>(std::llround(s.as_double()));
}

std::optional<std::string> str_at(const Frame& f, std::string_view col, std::size_t i) {
  const framekit::Scalar s = f.column(col).get(i);
  if (s.is_na()) return std::nullopt;
  // A cell that isn't a string is taken in its text form instead of being refused.
  return s.is_str() ? s.as_string() : s.to_string();
}

void require(const Frame& f, std::string_view col) {
  if (!f.has_column(col)) throw KeyError(std::string(col));
}

// Writes the names as the text of a Python tuple, the form that tuple_from_text parses back.
std::string tuple_text(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return core::py_repr(core::Value::tuple(std::move(items)));
}

std::vector<std::string> tuple_from_text(const std::string& text) {
  std::vector<std::string> out;
  // An empty text stands for an NA cell here (the caller substitutes "" for it) and gives no names
  // without reaching the parser.
  if (text.empty()) return out;
  const core::Value v = core::parse_py_literal(text);
  for (const auto& item : v.as_sequence()) out.push_back(item.as_string());
  return out;
}

// Entries of one list of a full table, read until the first NA name.
std::vector<ImpEntry> read_entries(const Frame& f, std::string_view name_col, std::string_view depth_col,
                                   std::string_view level_col, std::string_view gain_col,
                                   std::string_view unnorm_col) {
  require(f, name_col);
  require(f, gain_col);
  require(f, unnorm_col);
  // The depth column wins when both are present; the level column is required only in its absence.
  const bool have_depth = f.has_column(depth_col);
  if (!have_depth) require(f, level_col);
  std::vector<ImpEntry> out;
  for (std::size_t i = 0; i < f.nrows(); ++i) {
    std::optional<std::string> n = str_at(f, name_col, i);
    // The first NA name ends the list, so any later row is ignored even if it has a name. This
    // fits the padding of to_frame, which comes only after the last entry.
    if (!n) break;
    ImpEntry e;
    e.name = std::move(*n);
    if (have_depth) {
      e.depth = int_at(f, depth_col, i).value_or(0);
    } else {
      // Levels count from 1 and depths from 0: level 3 is depth 2. An NA level counts as 1 and so
      // gives depth 0, the same as an NA depth.
      e.depth = int_at(f, level_col, i).value_or(1) - 1;
    }
    e.gain = real_at(f, gain_col, i);
    e.unnormalized_gain = real_at(f, unnorm_col, i);
    out.push_back(std::move(e));
  }
  return out;
}

// Adds four columns of `n` rows and their four headings, in matching order since a frame pairs
// them by position. `n` must be at least the list's size, because entries are written by index
// without a check. The prefix "L" turns "Gain" into "LGain", which must stay equal to the L
// constants that from_frame reads by.
void append_entries(std::vector<Column>& cols, std::vector<std::string>& names,
                    const std::vector<ImpEntry>& list, std::size_t n, const std::string& prefix) {
  std::vector<std::optional<std::string>> keys(n);
  std::vector<std::optional<std::int64_t>> depths(n);
  std::vector<double> gains(n, kMissing);
  std::vector<double> unnorm(n, kMissing);
  for (std::size_t i = 0; i < list.size(); ++i) {
    keys[i] = list[i].name;
    depths[i] = list[i].depth;
    gains[i] = list[i].gain;
    unnorm[i] = list[i].unnormalized_gain;
  }
  cols.push_back(str_column(keys));
  cols.push_back(int_column(depths, SType::int64));
  cols.push_back(real_column(gains));
  cols.push_back(real_column(unnorm));
  names.push_back(prefix + name(imp_cols::kInteraction));
  names.push_back(prefix + name(imp_cols::kDepth));
  names.push_back(prefix + name(imp_cols::kGain));
  names.push_back(prefix + name(imp_cols::kUnnormalizedGain));
}

// Inverse of the level fallback in read_entries: depth 0 becomes level 1. Rows past the list stay
// NA, unlike the -1 used by the extended table. `n` must again cover the list.
Column level_column(const std::vector<ImpEntry>& list, std::size_t n) {
  std::vector<std::optional<std::int64_t>> levels(n);
  for (std::size_t i = 0; i < list.size(); ++i) levels[i] = list[i].depth + 1;
  return int_column(levels, SType::int64);
}

}  // namespace

bool importance_float32() {
  return config::load_time().dtype_global == "float32";
}

double to_working_precision(double value) {
  // The round trip through float drops the digits a float32 column could not keep, so 0.1 becomes
  // about 0.10000000149 while the result is still a double.
  return importance_float32() ? static_cast<double>(static_cast<float>(value)) : value;
}

Frame RawImportance::to_frame() const {
  std::vector<std::optional<std::string>> fi;
  std::vector<std::optional<std::int64_t>> depth;
  std::vector<double> gain;
  std::vector<double> unnorm;
  // Starts false for a table without rows, so an empty table gets no unnormalized column.
  bool all_unnorm = !rows.empty();
  for (const auto& r : rows) {
    fi.emplace_back(r.fi);
    depth.emplace_back(r.fi_depth);
    gain.push_back(r.gain);
    all_unnorm = all_unnorm && r.unnormalized_gain.has_value();
    // The placeholder keeps this vector as long as the others. It never reaches the frame, since a
    // single row without a value drops the whole column.
    unnorm.push_back(r.unnormalized_gain.value_or(kMissing));
  }
  std::vector<Column> cols{str_column(fi), int_column(depth, SType::int32), real_column(gain)};
  std::vector<std::string> names{name(imp_cols::kFi), name(imp_cols::kFiDepth), name(imp_cols::kGainRaw)};
  if (all_unnorm) {
    cols.push_back(real_column(unnorm));
    names.push_back(name(imp_cols::kUnnormalizedGainRaw));
  }
  return Frame(std::move(cols), std::move(names));
}

RawImportance RawImportance::from_frame(const Frame& frame) {
  require(frame, imp_cols::kFi);
  require(frame, imp_cols::kFiDepth);
  require(frame, imp_cols::kGainRaw);
  RawImportance out;
  const bool unnorm = frame.has_column(imp_cols::kUnnormalizedGainRaw);
  for (std::size_t i = 0; i < frame.nrows(); ++i) {
    RawImportanceRow r;
    r.fi = str_at(frame, imp_cols::kFi, i).value_or("");
    r.fi_depth = int_at(frame, imp_cols::kFiDepth, i).value_or(0);
    r.gain = real_at(frame, imp_cols::kGainRaw, i);
    // With the column present every row gets a value, NaN for an NA cell, so the column appears
    // again when the table is written back.
    if (unnorm) r.unnormalized_gain = real_at(frame, imp_cols::kUnnormalizedGainRaw, i);
    out.rows.push_back(std::move(r));
  }
  return out;
}

Frame FullImportance::to_frame() const {
  // The longer list sets the height: with 5 short and 3 long entries there are 5 rows, and the L
  // columns are NA in the last two.
  const std::size_t n = nrows();
  std::vector<Column> cols;
  std::vector<std::string> names;
  append_entries(cols, names, short_list, n, "");
  append_entries(cols, names, long_list, n, "L");
  // The level columns follow both lists, and their headings are pushed in the same order below.
  cols.push_back(level_column(short_list, n));
  cols.push_back(level_column(long_list, n));
  names.push_back(name(imp_cols::kLevel));
  names.push_back(name(imp_cols::kLLevel));
  return Frame(std::move(cols), std::move(names));
}

Frame FullImportance::short_frame() const {
  std::vector<Column> cols;
  std::vector<std::string> names;
  // The list's own size is the height, so no row is padded.
  append_entries(cols, names, short_list, short_list.size(), "");
  return Frame(std::move(cols), std::move(names));
}

FullImportance FullImportance::from_frame(const Frame& frame) {
  FullImportance out;
  // Each list is read on its own and ends at its own first NA name, so the two may differ in
  // length.
  out.short_list = read_entries(frame, imp_cols::kInteraction, imp_cols::kDepth, imp_cols::kLevel,
                                imp_cols::kGain, imp_cols::kUnnormalizedGain);
  out.long_list = read_entries(frame, imp_cols::kLInteraction, imp_cols::kLDepth, imp_cols::kLLevel,
                               imp_cols::kLGain, imp_cols::kLUnnormalizedGain);
  return out;
}

namespace {
// NaN marks a missing gain and never equals itself under ==, so two missing values are matched
// explicitly; otherwise a table with a missing gain would differ from its own copy.
bool same_real(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}
}  // namespace

// Rows are compared by position, so the same rows in another order are unequal. Gains must match
// exactly, without a tolerance.
bool ExtendedImportance::operator==(const ExtendedImportance& o) const {
  // Equal sizes are settled first because the loops below index both tables with the same `i`.
  if (shorts.size() != o.shorts.size() || longs.size() != o.longs.size() || origs.size() != o.origs.size())
    return false;
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    const auto& a = shorts[i];
    const auto& b = o.shorts[i];
    if (a.Interaction != b.Interaction || a.Level != b.Level || !same_real(a.Gain, b.Gain) ||
        !same_real(a.UnnormalizedGain, b.UnnormalizedGain))
      return false;
  }
  for (std::size_t i = 0; i < longs.size(); ++i) {
    const auto& a = longs[i];
    const auto& b = o.longs[i];
    if (a.LInteraction != b.LInteraction || a.LLevel != b.LLevel || !same_real(a.LGain, b.LGain) ||
        !same_real(a.LUnnormalizedGain, b.LUnnormalizedGain) || a.geneid != b.geneid ||
        a.FeatInteraction != b.FeatInteraction)
      return false;
  }
  for (std::size_t i = 0; i < origs.size(); ++i) {
    if (origs[i].OFeat != o.origs[i].OFeat || !same_real(origs[i].OGain, o.origs[i].OGain)) return false;
  }
  return true;
}

Frame ExtendedImportance::to_frame() const {
  const std::size_t n = nrows();
  // The initial values here are the padding: a row beyond the end of its list keeps them.
  // Interaction names start as NA, which is what from_frame uses to tell padding from entries.
  std::vector<std::optional<std::string>> inter(n), linter(n), ofeat(n, std::string()),
      feat(n, std::string("()"));
  std::vector<std::int64_t> level(n, -1), llevel(n, -1), featlevel(n, 0);
  std::vector<double> gain(n, kMissing), ugain(n, kMissing), lgain(n, kMissing), lugain(n, kMissing),
      ogain(n, kMissing);
  std::vector<std::optional<std::int64_t>> geneid(n);
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    inter[i] = shorts[i].Interaction;
    level[i] = shorts[i].Level;
    gain[i] = shorts[i].Gain;
    ugain[i] = shorts[i].UnnormalizedGain;
  }
  for (std::size_t i = 0; i < longs.size(); ++i) {
    linter[i] = longs[i].LInteraction;
    llevel[i] = longs[i].LLevel;
    lgain[i] = longs[i].LGain;
    lugain[i] = longs[i].LUnnormalizedGain;
    geneid[i] = longs[i].geneid;
    feat[i] = tuple_text(longs[i].FeatInteraction);
    // Derived from the number of names in the tuple, so it can't disagree with FeatInteraction.
    featlevel[i] = longs[i].FeatLevel();
  }
  for (std::size_t i = 0; i < origs.size(); ++i) {
    ofeat[i] = origs[i].OFeat;
    ogain[i] = origs[i].OGain;
  }
  // The cast can't overflow as long as the type is chosen from the same vector, padding included,
  // as in both uses below.
  auto ints = [](const std::vector<std::int64_t>& v, SType st) { return Column::from_vector(v).cast(st); };
  std::vector<Column> cols{str_column(inter),
                           ints(level, smallest_int_stype(level)),
                           Column::from_vector(gain),
                           Column::from_vector(ugain),
                           str_column(linter),
                           ints(llevel, smallest_int_stype(llevel)),
                           Column::from_vector(lgain),
                           Column::from_vector(lugain),
                           int_column(geneid, SType::int64),
                           str_column(ofeat),
                           str_column(feat),
                           Column::from_vector(featlevel),
                           Column::from_vector(ogain)};
  std::vector<std::string> names{name(imp_cols::kInteraction),
                                 name(imp_cols::kLevel),
                                 name(imp_cols::kGain),
                                 name(imp_cols::kUnnormalizedGain),
                                 name(imp_cols::kLInteraction),
                                 name(imp_cols::kLLevel),
                                 name(imp_cols::kLGain),
                                 name(imp_cols::kLUnnormalizedGain),
                                 name(imp_cols::kGeneid),
                                 name(imp_cols::kOFeat),
                                 name(imp_cols::kFeatInteraction),
                                 name(imp_cols::kFeatLevel),
                                 name(imp_cols::kOGain)};
  return Frame(std::move(cols), std::move(names));
}

ExtendedImportance ExtendedImportance::from_frame(const Frame& f) {
  // Checked before any row is read, so a missing column raises KeyError even for a frame without
  // rows. FeatLevel isn't in the list because it is recomputed from FeatInteraction.
  for (std::string_view c :
       {imp_cols::kInteraction, imp_cols::kLevel, imp_cols::kGain, imp_cols::kUnnormalizedGain,
        imp_cols::kLInteraction, imp_cols::kLLevel, imp_cols::kLGain, imp_cols::kLUnnormalizedGain,
        imp_cols::kGeneid, imp_cols::kOFeat, imp_cols::kFeatInteraction, imp_cols::kOGain})
    require(f, c);
  ExtendedImportance out;
  for (std::size_t i = 0; i < f.nrows(); ++i) {
    // The three lists are read independently within a row. An NA name skips only this row's entry
    // and does not end the list, in contrast to read_entries.
    if (auto n = str_at(f, imp_cols::kInteraction, i)) {
      out.shorts.push_back({.Interaction = *n,
                            .Level = int_at(f, imp_cols::kLevel, i).value_or(-1),
                            .Gain = real_at(f, imp_cols::kGain, i),
                            .UnnormalizedGain = real_at(f, imp_cols::kUnnormalizedGain, i)});
    }
    if (auto n = str_at(f, imp_cols::kLInteraction, i)) {
      out.longs.push_back(
          {.LInteraction = *n,
           .LLevel = int_at(f, imp_cols::kLLevel, i).value_or(-1),
           .LGain = real_at(f, imp_cols::kLGain, i),
           .LUnnormalizedGain = real_at(f, imp_cols::kLUnnormalizedGain, i),
           .geneid = int_at(f, imp_cols::kGeneid, i).value_or(-1),
           .FeatInteraction = tuple_from_text(str_at(f, imp_cols::kFeatInteraction, i).value_or(""))});
    }
    const std::string ofeat = str_at(f, imp_cols::kOFeat, i).value_or("");
    const double ogain = real_at(f, imp_cols::kOGain, i);
    // Only the pair of an empty name and a missing gain counts as padding. A named column without
    // a gain is kept, and so is a gain under an empty name.
    if (!(ofeat.empty() && std::isnan(ogain))) out.origs.push_back({.OFeat = ofeat, .OGain = ogain});
  }
  return out;
}

std::string RawImportanceObject::repr() const {
  // Built from a fresh frame at each call, so the text shows the unnormalized column under the
  // same condition as to_frame.
  return table.to_frame().to_string();
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::RawImportanceObject, "RawImportanceObject")
