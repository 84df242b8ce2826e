#pragma once
// What the interpretation's frame services and on-demand rows need of the
// host that calls them: the requesting user's record store and the process
// proxy (the process-spawning service and the vexo scoring proxy). The
// engine only declares them; the host implements them (our host: the
// `vennel` program, src/cli/host/).
//
//   auto job = user.data().read("interpretation", key);     // InterpretationJob
//   Value reply = user.process_proxy().post_query(payload);  // {id, result, error}
//
// Paths that records carry come from outside the engine: they are resolved
// with `confined_record_path`, which refuses any that lead out of the
// user's data directory.
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::interpretation {

class DataStore {
 public:
  virtual ~DataStore() = default;
  // The job record of `kind` ("interpretation", "model", "dataset",
  // "interpret_timeseries") stored under `key` for this user; its `entity`
  // holds the record proper. Fails (KeyError naming kind and key) when there
  // is none.
  virtual records::RecordPtr read(const std::string& kind, const std::string& key) = 0;
  // The directory every path in this user's records must lie in.
  virtual std::string data_directory() const = 0;
};

class ProcessProxy {
 public:
  virtual ~ProcessProxy() = default;
  // The process-spawning service's base URL, without a trailing "/".
  virtual std::string address() const = 0;
  // Posts `body` (the prepared payload) to address() + "/" and decodes the
  // service's answer into {"id", "result", "error"}; an unreachable service
  // or an HTTP error status fails.
  virtual Value post_query(const Value& body) = 0;
  // Runs `command` ("dtpath <row>", "loco <row>", "ice <csv path>") on the
  // interpretation found in the absolute directory `dir`; {"result",
  // "error"}, "error" false or empty on success, else {"message": text}.
  virtual Value post_vexoscore_proxy(const std::string& dir, const std::string& command) = 0;
};

class User {
 public:
  virtual ~User() = default;
  virtual DataStore& data() = 0;
  // The app's process proxy, taken anew for each use.
  virtual ProcessProxy& process_proxy() = 0;
};

// The query payload as it is posted: unchanged.
Value prepare_data_payload_proxy(const Value& payload);

// The entity of a job record, as a record of `entity_kind`; ValueError
// naming the job when it holds none.
records::RecordPtr job_entity(const records::RecordPtr& job, std::string_view entity_kind, std::string_view kind,
                              std::string_view key);

// `path` (the field `field` of the `kind` record `key`) as an absolute,
// lexically normal path inside `data_directory`: a relative path is taken
// against the data directory, an absolute one must already lie inside it
// (symbolic links of the existing part resolved). ValueError naming the
// field, the path and the record otherwise.
std::string confined_record_path(const std::string& path, const std::string& data_directory,
                                 std::string_view field, std::string_view kind, std::string_view key);

// A record of `kind` with the given fields (by name) and none in the
// others; a nested record field not given holds a record made the same
// way, a nested list field an empty list. What a host uses to write the
// records it keeps.
records::RecordPtr make_filled_record(std::string_view kind,
                                      const std::vector<std::pair<std::string, Value>>& given = {});

}  // namespace vennelcore::interpretation
