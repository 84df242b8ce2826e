/*
 * Turns a column's type into an archive table that an op's record can refer to. start_table fills
 * the reference and returns an empty table, the caller appends its elements, and write_table
 * stores the result. The path given to write_table must be the one given to start_table, since the
 * reference finds its entry by that file name.
 */
#include "vennelcore/vexo/archive/table_entry.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo {

std::string table_entry_name(std::string_view prefix, std::string_view uuid,
                             std::optional<std::size_t> position) {
  std::string out = std::string(prefix) + "-" + std::string(uuid);
  if (position) out += "." + std::to_string(*position);
  return out;
}

bool table_takes(VexoType type, TableKinds kinds) {
  switch (type) {
    case VexoType::FLOAT32:
    case VexoType::FLOAT64:
      return true;
    case VexoType::INT32:
    case VexoType::INT64:
      // Integers pass for All and Numeric, so INT64 is taken under Numeric while STR is not.
      return kinds != TableKinds::Real;
    case VexoType::STR:
      return kinds == TableKinds::All;
    default:
      return false;
  }
}

Table start_table(vexopb::TableRef& ref, const std::string& entry_path, VexoType type,
                  std::string_view typestr, std::string_view unknown, TableKinds kinds) {
  ref.set_file_name(entry_path);
  if (!table_takes(type, kinds)) throw AssertionError(std::string(unknown) + std::string(typestr));
  const auto data_type = static_cast<vexopb::VexoType>(proto_type(type));
  ref.set_data_type(data_type);
  // The kind is derived from the value just stored in the reference, so the recorded data type and
  // the array's encoding cannot disagree.
  return Table(table_kind_of(data_type));
}

void write_table(PipelineArchive& ziph, const std::string& entry_path, const Table& table) {
  ziph.add_entry(entry_path, table.encode());
  ziph.note_table_nulls(entry_path, table.null_rows());
}

TableKind table_kind_of(vexopb::VexoType data_type) {
  switch (data_type) {
    case vexopb::INT32:
      return TableKind::Int32;
    case vexopb::INT64:
      return TableKind::Int64;
    case vexopb::FLOAT32:
      return TableKind::Float32;
    case vexopb::FLOAT64:
      return TableKind::Float64;
    case vexopb::STR:
      return TableKind::Str;
    default:
      throw ValueError(pyformat(kTableUnknownDataType, static_cast<int>(data_type)));
  }
}

}  // namespace vennelcore::vexo
