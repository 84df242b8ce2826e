#pragma once
// Test hooks of the scoring stages: failures a test asks a job to raise,
// counted in files of the pass's temporary directory so that the counts
// survive the worker processes that run the jobs.
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::evolution {

// The job keyword "inject_gene_failures" = {gene class name: count}: the
// number of times a gene of that class fails (RuntimeError) before its job
// succeeds; "inject_gene_data_errors" the same with an error in the data
// (InvalidDataError).
inline constexpr std::string_view kInjectGeneFailures = "inject_gene_failures";
inline constexpr std::string_view kInjectGeneDataErrors = "inject_gene_data_errors";
// The job keyword "inject_fit_data_errors" = {"fit": count}: the number of
// fold fits that fail with an error in the data.
inline constexpr std::string_view kInjectFitDataErrors = "inject_fit_data_errors";
// All three: keywords of the stages alone, never handed on to a model.
inline constexpr std::string_view kInjectedFailureKeys[] = {kInjectGeneFailures, kInjectGeneDataErrors,
                                                            kInjectFitDataErrors};

// True when this call must fail: `hook` names a map of `kwargs` whose entry
// `name` is a count the calls named so have not reached yet; each such call
// is counted in the file "inject_fail.<name>.count" of `tmp_dir`.
bool take_injected_failure(const core::Value& kwargs, std::string_view hook, const std::string& name,
                           const std::string& tmp_dir);

}  // namespace vennelcore::evolution
