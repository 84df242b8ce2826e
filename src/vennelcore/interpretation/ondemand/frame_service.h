#pragma once
// The frame service of a model interpretation: the rows of one stored
// frame of the interpretation directory as JSON text, for the host's pages.
//
//   auto text = get_lumex_frame_data(user, "klime_frame.bin", 0, 100, "lumex_key");
//
// Stateless: every call reads the job records anew through the user's
// store, opens the named frame by memory map and converts only the rows it
// answers with. A frame that is missing, cannot be opened, or whose name is
// not a single path component is answered with "{}". A window is answered
// in split orientation; a single row of a frame carrying `qiroframe_idx`
// is looked up by that column, and a row that a sampled interpretation did
// not store is computed on demand (ondemand_rows.h). Every other failure
// reaches the caller.
#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/interpretation/ondemand/host_handles.h"
#include "vennelcore/records/record.h"

namespace vennelcore::interpretation {

// What the service reads of the interpretation's records, with its paths
// confined to the user's data directory.
struct LumexJobContext {
  std::string lumex_job_key;
  records::RecordPtr interpretation;  // the Interpretation
  records::RecordPtr parameters;      // its InterpretParameters
  std::string tmp_dir;                // absolute
  bool use_raw_features = false;
  bool qtile_bool = false;
  std::string vaz_model_key;
  records::RecordPtr model;  // the experiment's Model; null without one
  std::string lumex_training_path;
  // The interpretation of a fitted model on the data's own columns fitted
  // its own models (K-LIME, the surrogate forest and tree) on the training
  // rows under the engine's names; the rows at lumex_training_path keep the
  // data's names.
  bool models_read_engine_names = false;
};

LumexJobContext read_lumex_job_context(DataStore& data, const std::string& lumex_job_key);

// A record field as text ("" for none).
std::string record_text(const records::RecordPtr& r, std::string_view field);

// The answer text, or none (no value) for a row that no on-demand kind
// computes. `frame_name` none fails with a TypeError once the path is
// built; `lumex_job_key` none reaches the store, which refuses it.
std::optional<std::string> get_lumex_frame_data(User& user, const std::optional<std::string>& frame_name,
                                                std::int64_t row_offset, std::int64_t num_rows,
                                                const std::optional<std::string>& lumex_job_key);

// True for a name that is one path component: not empty, ".", "..", and
// without "/".
bool is_plain_frame_name(const std::string& name);

}  // namespace vennelcore::interpretation
