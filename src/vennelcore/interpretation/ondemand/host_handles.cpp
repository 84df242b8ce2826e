/*
 * Turns what the host's records hold into values the engine can work with, and builds new records
 * for the host to store. Reading goes through job_entity for the record inside a job and
 * confined_record_path for the paths in it, both throwing ValueError with the record's kind and
 * key.
 */
#include "vennelcore/interpretation/ondemand/host_handles.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/interpretation/ondemand/messages.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace msg = ondemand_msg;

Value prepare_data_payload_proxy(const Value& payload) {
  return payload;
}

records::RecordPtr job_entity(const records::RecordPtr& job, std::string_view entity_kind, std::string_view kind,
                              std::string_view key) {
  const Value& entity = job->get("entity");
  if (entity.is_null())
    throw ValueError(core::pyformat(msg::kRecordEntity, std::string(kind), std::string(key), std::string(entity_kind)));
  return records::read_record(entity, entity_kind);
}

std::string confined_record_path(const std::string& path, const std::string& data_directory, std::string_view field,
                                 std::string_view kind, std::string_view key) {
  const std::string base = storage::absolute_path(data_directory);
  const std::string p = storage::absolute_path(storage::join_path(base, path));
  // An empty path would resolve to the data directory itself and pass the containment test, so it
  // is refused separately.
  if (path.empty() || !storage::is_within(p, base))
    throw ValueError(core::pyformat(msg::kOutsideDataDir, std::string(field), path, std::string(kind),
                                    std::string(key), base));
  return p;
}

records::RecordPtr make_filled_record(std::string_view kind,
                                      const std::vector<std::pair<std::string, Value>>& given) {
  const records::RecordKind& k = records::record_kind(kind);
  records::Record::Named named;
  // Walks the kind's own fields, so a given name that the kind does not have is ignored. If a name
  // is given twice, the later value wins.
  for (const records::FieldSpec& f : k.fields) {
    Value v;
    bool found = false;
    for (const auto& [name, value] : given) {
      if (name == f.name) {
        v = value;
        found = true;
      }
    }
    // Recursion ends at kinds without nested record fields; a kind that contained itself would
    // never finish unless the field was given.
    if (!found && f.kind == records::FieldKind::record) v = Value(make_filled_record(f.nested_kind));
    // Plain fields that were not given keep the null Value.
    if (!found && f.kind != records::FieldKind::record && f.kind != records::FieldKind::plain) v = Value::list();
    named.emplace_back(std::string(f.name), std::move(v));
  }
  return records::Record::make(k, {}, named);
}

}  // namespace vennelcore::interpretation
