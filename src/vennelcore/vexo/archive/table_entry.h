#pragma once
// The three steps by which the table ops write their tables: start a table
// (its reference in the op's record is complete before the first element),
// append elements (Table::append), write the table entry.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/vexo/archive/archive.h"
#include "vennelcore/vexo/archive/table.h"
#include "vennelcore/vexo/base/types.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

// "prefix-uuid", or "prefix-uuid.position" when a position is given.
std::string table_entry_name(std::string_view prefix, std::string_view uuid,
                             std::optional<std::size_t> position = std::nullopt);

// The table kinds a table takes: all five, the four numeric ones, or the
// two floating-point ones.
enum class TableKinds { All, Numeric, Real };

// Sets `ref`'s file name to `entry_path`, then its data type after `type`,
// and returns the empty table of that kind. A type the table does not take
// fails with AssertionError `unknown` followed by `typestr` (the column's
// type text, or nothing), with the file name already set.
Table start_table(vexopb::TableRef& ref, const std::string& entry_path, VexoType type,
                  std::string_view typestr, std::string_view unknown, TableKinds kinds = TableKinds::All);

// Whether a table of `kinds` takes a column of `type`.
bool table_takes(VexoType type, TableKinds kinds);

// Stores the table's encoding as the entry `entry_path` and notes its null
// rows for the op's step.
void write_table(PipelineArchive& ziph, const std::string& entry_path, const Table& table);

// The kind of the typed array `data_type` names; ValueError for any other.
TableKind table_kind_of(vexopb::VexoType data_type);

}  // namespace vennelcore::vexo
