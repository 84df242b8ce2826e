/*
 * Picks rows out of group tables and writes them as JSON into the interpretation directory. One
 * function shortens a scored table that is already sorted, as scorer_per_group returns it, and the
 * other lists the groups found by group_rows. More than one key column means real groups;
 * otherwise a constant column turns the whole frame into one group.
 */
#include "vennelcore/interpretation/timeseries/groups.h"

#include <numeric>

#include "framekit/pandas/frame_json.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/timeseries/messages.h"
#include "vennelcore/interpretation/timeseries/scorers.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

void set_single_group_column(framekit::Frame& df) {
  df.set_column(SINGLE_TIMESERIES_GROUP_COL_NAME,
                framekit::Column::make_const(framekit::Scalar(SINGLE_TIMESERIES_GROUP_NAME), df.nrows()));
}

void top_bottom_group_scorer(const framekit::Frame& grouped_scorer, const std::string& tmp_dir,
                             const std::string& scorer) {
  if (!grouped_scorer.has_column(scorer)) throw KeyError(core::pyformat(tsmsg::kNoColumn, Value(scorer)));
  const framekit::Column& s = grouped_scorer.column(scorer);
  // A table without rows is refused here too, since its missing count and row count are both 0.
  if (s.count_na() == s.nrows()) throw ValueError(core::pyformat(tsmsg::kNullTopBottom, Value(scorer)));
  const std::size_t n = grouped_scorer.nrows();
  framekit::Frame sel;
  if (n <= 10) {
    sel = grouped_scorer;
    // scorer_per_group adds "index" only when it scores the whole frame as one group, so a single
    // row of real groups has no such column to drop.
    if (n == 1 && sel.has_column("index")) sel.delete_column("index");
  } else {
    // Best and worst are taken purely by position, so the input must be sorted. With n = 12 the
    // rows are 0 to 4 and 7 to 11; as n is above 10, the two halves cannot overlap.
    std::vector<int64_t> rows(10);
    std::iota(rows.begin(), rows.begin() + 5, 0);
    std::iota(rows.begin() + 5, rows.end(), static_cast<int64_t>(n) - 5);
    sel = grouped_scorer.rows(std::span<const int64_t>(rows));
  }
  if (sel.has_column("count")) sel.rename("count", "Count");
  framekit::JsonWriteOptions o;
  o.orient = framekit::JsonOrient::records;
  o.double_precision = 3;
  storage::write_file_replace(storage::join_path(tmp_dir, "top_bottom_grouped_r2s.json"),
                              framekit::to_json(sel, o));
}

void get_unique_groups(framekit::Frame& score_df, const std::vector<std::string>& time_groups_columns,
                       const std::string& tmp_dir) {
  framekit::Frame out;
  if (time_groups_columns.size() > 1) {
    const auto groups = group_rows(score_df, time_groups_columns);
    std::vector<int64_t> first;
    first.reserve(groups.size());
    // Any row of a group carries the same keys, so the first can stand for it. group_rows makes no
    // empty groups, which keeps front() valid.
    for (const auto& g : groups) first.push_back(g.front());
    out = score_df.select(std::span<const std::string>(time_groups_columns))
              .rows(std::span<const int64_t>(first));
  } else {
    // This changes the caller's frame, not just the output.
    set_single_group_column(score_df);
    // One row is enough however long the frame is; an empty frame gives a table with the column
    // but no rows.
    const std::size_t rows = score_df.nrows() > 0 ? 1 : 0;
    out = framekit::Frame(
        {{std::string(SINGLE_TIMESERIES_GROUP_COL_NAME),
          framekit::Column::make_const(framekit::Scalar(SINGLE_TIMESERIES_GROUP_NAME), rows)}});
  }
  storage::write_file_replace(storage::join_path(tmp_dir, "unique_groups.json"),
                              framekit::to_json_table(out));
}

}  // namespace vennelcore::interpretation
