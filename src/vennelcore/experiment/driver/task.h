#pragma once
// The task handle the experiment driver reports through: progress records,
// the user's stop and abort flags, and the one completion message. A run
// without a server task gets the null task, which does nothing.

#include <memory>
#include <string>

#include <cereal/types/base_class.hpp>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/experiment.h"

namespace vennelcore::experiment {

class RundriverTask : public logging::TaskHandle {
 public:
  virtual bool is_stopped() { return false; }
  // Completion: exactly one of the three is called per experiment.
  virtual void aborted(const ValueMap& /*kwargs*/) {}
  virtual void done(const ValueMap& /*kwargs*/) {}
  virtual void failed(const ValueMap& /*kwargs*/) {}
  virtual bool isMultinode() const { return false; }
  // Whether the task stands for a server, as a given task does. A local
  // observer of the run's messages (a host keeping a progress trace) says
  // no: the run then names itself, fails and is watched as a run without a
  // task is.
  virtual bool is_server() const { return true; }
};

class NoOpTask final : public RundriverTask {
 public:
  // Given or made by the driver, it stands for no server: the run names
  // itself and a failure reaches the caller as its error.
  bool is_server() const override { return false; }
  void sync(const std::string& /*key*/, const Value& /*progress*/) override {}
  void flush() override {}
  std::string type_name() const override { return "NoOpTask"; }
  std::string repr() const override { return "<NoOpTask>"; }
  // A worker's copy: the null handle again. It holds nothing, so it crosses
  // to a worker process as its name alone.
  std::shared_ptr<core::ValueObject> clone() const override { return std::make_shared<NoOpTask>(); }
  template <class A>
  void serialize(A& ar) {
    ar(cereal::base_class<core::ValueObject>(this));
  }
};

// Sends {"type": "update", "message": text} (or "warning" with "data") under the id, then flushes.
void send_update(RundriverTask& task, const std::string& experiment_id, const std::string& message);
void send_warning(RundriverTask& task, const std::string& experiment_id, const std::string& text);
void send_progress(RundriverTask& task, const std::string& experiment_id, ValueMap progress);

}  // namespace vennelcore::experiment

// The handle's own serialize, not the one every ValueObject matches.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::experiment::NoOpTask,
                                   cereal::specialization::member_serialize);
