#pragma once
// Our host's record store: one JSON file per record, per user, under the
// data directory.
//
//   <data directory>/users/<user>/records/<kind>/<key>.json
//
// The commands that make records (`vennel lumex`, ...) write them here; the
// frame services read them back for the same user only. A user name and a
// key each name one directory entry (storage::check_experiment_key), so no
// name leads out of the user's folder. Files are replaced whole (temporary
// name, then rename): a reader never sees half a record.
#include <string>

#include "vennelcore/interpretation/ondemand/host_handles.h"
#include "vennelcore/records/record.h"

namespace vennel::host {

class JsonRecordStore final : public vennelcore::interpretation::DataStore {
 public:
  JsonRecordStore(std::string data_directory, std::string user);

  // The job record of the kind; KeyError naming kind and key when there is none.
  vennelcore::records::RecordPtr read(const std::string& kind, const std::string& key) override;
  std::string data_directory() const override { return data_directory_; }

  // Stores `job` (a job record of the kind's job type) under `key`.
  void write(const std::string& kind, const std::string& key, const vennelcore::records::Record& job);

  std::string record_path(const std::string& kind, const std::string& key) const;

 private:
  std::string data_directory_;
  std::string user_;
};

// The job record kind the store keeps for a kind ("interpretation" →
// "InterpretationJob", ...); ValueError naming an unknown kind.
std::string_view job_kind_of(const std::string& kind);

// The user the `vennel` program acts for: the setting-independent
// environment variable VENNEL_USER, else "default".
std::string current_user();

}  // namespace vennel::host
