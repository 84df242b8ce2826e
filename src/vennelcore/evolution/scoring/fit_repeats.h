#pragma once
// Fold fits already done, by their job. Alike individuals (the tuning's
// default individuals, say, which later settings make equal) hand their
// fold fits the same job; a job met again gets the results and the summary
// record its first fit produced, so each such fit runs once. One store
// serves one run of passes over the same folds (a tuning run), or one pass.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "vennelcore/core/value.h"

namespace vennelcore::evolution {

class FitRepeats {
 public:
  struct Fit {
    std::string results;  // the bytes of the model-results file
    core::Value record;   // the summary record (its first value the individual)
  };

  // Results bigger than `max_bytes` in all are not kept (later repeats fit
  // again), so the store stays small beside the fits it saves.
  explicit FitRepeats(std::size_t max_bytes = std::size_t{256} << 20) : max_bytes_(max_bytes) {}

  // What identifies a fold fit: its whole job but the individual's number
  // and the tuning's note of where the individual's parameters came from
  // (neither reaches the fit), and the generation of the fold's data files.
  // A job names every gene of its individual, megabytes for a wide data
  // set: the key is the SHA-256 digest of the job's stored form followed by
  // that form's length (8 bytes), so that keys compare and are kept in a few
  // bytes. The store still counts the stored form's length against its
  // budget, so that it keeps the same fits as when it kept whole jobs.
  static std::string key(const core::Value& job, const std::string& data_generation);

  const Fit* find(const std::string& key) const;
  // Keeps a fit unless its key is known or the store is full.
  void keep(const std::string& key, std::string results, const core::Value& record);

 private:
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::map<std::string, Fit> fits_;
};

}  // namespace vennelcore::evolution
