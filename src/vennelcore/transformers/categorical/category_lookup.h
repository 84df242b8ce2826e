#pragma once
// The per-category tables of the in-sample encoders (statistics by category
// and the target-mean encoders): built by framekit group-by with missing
// category values in no group, applied by a keyed left join, and the target
// turned into the numeric columns those tables average.
#include <cstddef>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/ops/groupby.h"
#include "vennelcore/transformers/base/keyed_tables.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// groupby of `frame` by the one column `key`, rows whose key is missing
// left out; the result is keyed on `key`, ready for lookup_rows.
framekit::Frame category_table(const framekit::Frame& frame, const std::string& key,
                               const std::vector<framekit::Agg>& aggs);

// Every row of X in its order with the columns of `table` for its value of
// `key` (missing where the table has none, a missing key included). A key
// column of another type than the table's is read as the table's type;
// values that do not convert find nothing. `kept` keeps the table keyed
// for the next lookup, in `slot`.
framekit::Frame lookup_rows(const framekit::Frame& X, const std::string& key, const framekit::Frame& table,
                            const KeyedTables& kept, std::size_t slot);

// The column `name` of `joined` as float64 with every missing value `fill`.
framekit::Column filled(const framekit::Frame& joined, const std::string& name, double fill);

// The target as float64 columns: the numbers themselves, or with
// `multi_class` one 0/1 indicator per distinct label, labels ascending.
// ValueError without a target.
std::vector<framekit::Column> target_columns(const Target& y, bool multi_class, std::string_view who);

}  // namespace vennelcore::transformers
