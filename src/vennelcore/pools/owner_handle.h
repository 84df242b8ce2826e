#pragma once
// A task handle that lives in the pool owner's process only (a driver's own
// handle, a local observer) reaches a worker as a stand-in: the worker's
// calls on it (`sync`, `flush`, `flush_fast`, `is_aborted`) travel to the
// owner over the worker's socket and run there on the real handle, which the
// owner keeps beside the task; `is_aborted` waits for the owner's answer.
// The owner answers while it moves its pool's work along (any wait on the
// pool's futures). Outside a worker the stand-in is the null handle.

#include <memory>
#include <optional>
#include <string>

#include <cereal/types/base_class.hpp>
#include <cereal/types/string.hpp>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/experiment.h"

namespace vennelcore::pools {

class OwnerTaskHandle final : public logging::TaskHandle {
 public:
  OwnerTaskHandle() = default;
  // Named as the owner's handle is, so that the worker's text forms of the
  // task's keywords read as the owner's do.
  OwnerTaskHandle(std::string type_name, std::string repr)
      : type_name_(std::move(type_name)), repr_(std::move(repr)) {}

  void sync(const std::string& key, const Value& progress) override;
  void flush() override;
  void flush_fast() override;
  bool is_aborted() override;
  std::string type_name() const override { return type_name_; }
  std::string repr() const override { return repr_; }

  template <class A>
  void serialize(A& ar) {
    ar(cereal::base_class<core::ValueObject>(this), type_name_, repr_);
  }

 private:
  std::string type_name_ = "Task";
  std::string repr_ = "<Task>";
};

// The keyword map a task is sent with, and the handle its owner keeps: a
// handle of this process only (one the object form cannot carry, or a
// stand-in a worker got from its own owner) is replaced by a stand-in and
// returned as the one to answer for; any other object that cannot cross is
// left out as none. The caller's map is not changed.
Value kwargs_forwarding_handle(const Value& kwargs, std::shared_ptr<logging::TaskHandle>& owner_side);

// The owner's side: runs one call a worker made on its stand-in against
// `handle` (none: the null handle). The answer to send back, for a call that
// waits for one. A handle that fails is passed over as the null handle.
std::optional<Value> answer_handle_call(logging::TaskHandle* handle, const Value& call);

// The worker's side: the socket to its owner while it runs a task (-1: none).
void set_owner_socket(int fd);
// Whether the owner asked the worker, while it waited for an answer, to end
// after its task.
bool owner_asked_exit();

}  // namespace vennelcore::pools

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::pools::OwnerTaskHandle,
                                   cereal::specialization::member_serialize);
