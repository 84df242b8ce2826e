#pragma once
// Paths of the experiment's prediction and interpretation frame files,
// named by three-part keys ("train_preds_bin" is train_preds.bin).

#include <string>
#include <string_view>

namespace vennelcore::experiment {

// The absolute, lexically normalised path of the file a key names in
// `directory` (symbolic links are not resolved). AssertionError "Invalid
// input: {}" for a key without exactly two underscores.
std::string get_df_path(const std::string& directory, std::string_view var);

}  // namespace vennelcore::experiment
