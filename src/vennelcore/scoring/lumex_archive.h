#pragma once
// The interpretation scoring package's two archive steps: the input columns
// of a K-LIME scoring pipeline ("klime_vexo.zip", its root entry
// "model.ini"), and the merge of an experiment's "scorer.zip" into the
// interpretation's.
#include <filesystem>
#include <string>
#include <vector>

namespace vennelcore::scoring {

// The names of the section "columns" of "model.ini", then those the section
// "DEFAULT" adds, without "model_pred", in their order. The INI text: "="
// the only separator, names without a value allowed, letter case kept,
// whole-line comments ("#", ";") only. ValueError for a missing archive or
// entry, text that is not UTF-8, text that breaks the dialect, no section
// "columns", or no name "model_pred".
std::vector<std::string> load_vexo_columns(const std::string& vexo_path);

// Every entry of `experiment_zip` after the entries `target` holds (a
// missing target counts as empty). The merged archive is written beside the
// target and renamed over it, so a failure leaves the target as it was.
// The target's entries keep their mode and time; a copied entry is written
// anew, dated the ZIP epoch (1980-01-01), a folder 0775 or a file the
// owner's alone (0600): the same archives merge to the same bytes.
// Refused (ValueError naming the entry): an absolute name, a ".." segment, a
// backslash, and a name both archives hold.
void merge_scoring_archives(const std::filesystem::path& target, const std::filesystem::path& experiment_zip);

}  // namespace vennelcore::scoring
