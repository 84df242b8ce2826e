#pragma once
// The run-time context record: where the experiment a piece of code works
// for keeps its files, and which process made the record. Every experiment
// logger holds one, the experiment driver hands one to its phases, pipelines
// and models, and models carry theirs to worker processes in their saved
// state (so a worker can tell it is not the process that made the record:
// `pid` differs from its own).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <cereal/access.hpp>

#include "vennelcore/core/value.h"

namespace vennelcore::system {

class RundriverRuntimeContext {
 public:
  // `working_dir` and `experiment_id` must each be a text or none
  // (TypeError naming the argument otherwise, before anything is set);
  // `tmp_dir` and `experiment_tmp_dir` are stored as given. `pid` is the
  // calling process, `logger` none.
  explicit RundriverRuntimeContext(const Value& working_dir, const Value& experiment_id = Value(),
                                   Value tmp_dir = Value(), Value experiment_tmp_dir = Value());
  // Typed shorthand.
  static std::shared_ptr<RundriverRuntimeContext> make(
      std::optional<std::string> working_dir, std::optional<std::string> experiment_id = std::nullopt,
      std::optional<std::string> tmp_dir = std::nullopt,
      std::optional<std::string> experiment_tmp_dir = std::nullopt);

  std::optional<std::string> experiment_id;
  Value experiment_tmp_dir;
  std::optional<std::string> working_dir;
  Value tmp_dir;
  pid_t pid = 0;
  // No engine code sets it; kept so that holders find the field.
  std::shared_ptr<void> logger;

  // Whether the record has a field of that name (the six above).
  static bool has_field(std::string_view name);
  // A field by name (logger: none); KeyError for another name.
  Value get(std::string_view name) const;

  // The saved form (all six values, pid included) and back.
  Value to_value() const;
  static RundriverRuntimeContext from_value(const Value& saved);

  // For cereal and other archives: the five plain fields (the logger is
  // never saved). The two directories are saved as their texts (they are
  // paths); saving reads the record and never changes it, since a record
  // is shared by the logger and the models that hold it.
  template <class Archive>
  void save(Archive& ar) const {
    const std::string tmp = tmp_dir_text(), etmp = experiment_tmp_dir_text();
    const bool has_tmp = !tmp_dir.is_null(), has_etmp = !experiment_tmp_dir.is_null();
    ar(experiment_id, working_dir, pid);
    ar(has_tmp, tmp, has_etmp, etmp);
  }
  template <class Archive>
  void load(Archive& ar) {
    std::string tmp, etmp;
    bool has_tmp = false, has_etmp = false;
    ar(experiment_id, working_dir, pid);
    ar(has_tmp, tmp, has_etmp, etmp);
    tmp_dir = has_tmp ? Value(tmp) : Value();
    experiment_tmp_dir = has_etmp ? Value(etmp) : Value();
    logger.reset();
  }

 private:
  // Restored records are built empty and then loaded (cereal's own
  // construction of shared records included).
  friend class cereal::access;
  RundriverRuntimeContext() = default;
  std::string tmp_dir_text() const;
  std::string experiment_tmp_dir_text() const;
};

}  // namespace vennelcore::system
