#pragma once
// Paths and keys that arrive inside records come from the server; before a
// reader opens anything they name, the name is confined to the directory it
// is meant to live in.

#include <filesystem>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// `root` joined with `name`, canonicalised (symlinks resolved as far as the
// path exists), refused with a ValueError-kind error when `name` is empty or
// absolute, holds a ".." part, or resolves outside `root`.
std::filesystem::path confined_path(const std::filesystem::path& root, std::string_view name);

// A dataset key as it may appear in a file path: non-empty, only letters,
// digits, "_" and "-". ValueError-kind otherwise.
void check_dataset_key(std::string_view key);

// The QiroVisAggregation of a dataset: `data_directory`/key/dataset/aggregated
// and .../mapping, with the key checked and the result kept inside the data directory.
RecordPtr make_vis_aggregation(const std::filesystem::path& data_directory, std::string_view dataset_key);

// A bar-chart reply of the visualisation server as a QiroBarchart. The
// request names its column `variable_name`; a reply that does so too is
// taken under the record's key `x_variable_name`. The reply is not changed.
RecordPtr barchart_from_reply(const Value& reply);

}  // namespace vennelcore::records
