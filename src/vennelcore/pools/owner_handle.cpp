#include "vennelcore/pools/owner_handle.h"

#include <mutex>

#include "vennelcore/pools/wire.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::pools {

namespace {

constexpr const char* kCallSync = "sync";
constexpr const char* kCallFlush = "flush";
constexpr const char* kCallFlushFast = "flush_fast";
constexpr const char* kCallIsAborted = "is_aborted";

struct OwnerSocket {
  std::mutex mutex;
  int fd = -1;
  bool exit_asked = false;
};

OwnerSocket& owner_socket() {
  static OwnerSocket s;
  return s;
}

// Sends `call` to the owner and, when `answered`, waits for its answer
// (an exit request met on the way is kept for the worker's loop). None:
// no owner to ask, or it went away.
std::optional<Value> ask_owner(const Value& call, bool answered) {
  OwnerSocket& s = owner_socket();
  // Held from the send to the answer, so two threads cannot mix their exchanges or take each
  // other's answer. set_owner_socket and owner_asked_exit wait on the same lock.
  const std::lock_guard lock(s.mutex);
  if (s.fd < 0) return std::nullopt;
  try {
    send_message(s.fd, MessageType::HandleCall, call);
    if (!answered) return Value();
    for (;;) {
      std::optional<Message> m = recv_message(s.fd);
      if (!m) return std::nullopt;
      if (m->type == MessageType::HandleAnswer) return m->body.get("value");
      // An exit request is only noted, since the answer is still due; messages of other types are
      // dropped and the loop reads on.
      if (m->type == MessageType::Exit) s.exit_asked = true;
    }
  } catch (const std::exception&) {
    // The owner is gone: the worker learns it at its next read.
    return std::nullopt;
  }
}

Value call_of(const char* name) {
  return Value::dict({{"call", name}});
}

}  // namespace

void OwnerTaskHandle::sync(const std::string& key, const Value& progress) {
  Value call = call_of(kCallSync);
  call.set("key", key);
  call.set("progress", progress);
  ask_owner(call, false);
}

void OwnerTaskHandle::flush() {
  ask_owner(call_of(kCallFlush), false);
}

void OwnerTaskHandle::flush_fast() {
  ask_owner(call_of(kCallFlushFast), false);
}

bool OwnerTaskHandle::is_aborted() {
  const std::optional<Value> answer = ask_owner(call_of(kCallIsAborted), true);
  // A missing or non-boolean answer counts as not aborted, so losing the owner does not stop the
  // task.
  return answer && answer->is_bool() && answer->as_bool();
}

Value kwargs_forwarding_handle(const Value& kwargs, std::shared_ptr<logging::TaskHandle>& owner_side) {
  owner_side.reset();
  if (!kwargs.is_dict()) return kwargs;
  const Value* task = kwargs.find(Value("task"));
  if (task == nullptr || !task->is_object() || !task->as_object()) return kwargs;
  const auto& obj = task->as_object();
  auto handle = std::dynamic_pointer_cast<logging::TaskHandle>(obj);
  const bool travels = storage::registered_type_name(typeid(*obj)).has_value();
  const bool stand_in = dynamic_cast<const OwnerTaskHandle*>(obj.get()) != nullptr;
  if (travels && !stand_in) return kwargs;
  Value out = Value::dict(kwargs.as_dict());
  if (handle) {
    owner_side = handle;
    out.set("task", Value(std::static_pointer_cast<core::ValueObject>(
                        std::make_shared<OwnerTaskHandle>(handle->type_name(), handle->repr()))));
  } else {
    out.set("task", Value());
  }
  return out;
}

std::optional<Value> answer_handle_call(logging::TaskHandle* handle, const Value& call) {
  const Value* name = call.is_dict() ? call.find(Value("call")) : nullptr;
  const std::string what = name != nullptr && name->is_string() ? name->as_string() : std::string();
  // Decided by the call's name alone: with a null or throwing handle, is_aborted still yields
  // {"value": false}, without which the worker would keep waiting in ask_owner.
  const bool answered = what == kCallIsAborted;
  bool aborted = false;
  if (handle != nullptr) {
    try {
      if (what == kCallSync) {
        handle->sync(call.get("key").as_string(), call.get("progress"));
      } else if (what == kCallFlush) {
        handle->flush();
      } else if (what == kCallFlushFast) {
        handle->flush_fast();
      } else if (answered) {
        aborted = handle->is_aborted();
      }
    } catch (const std::exception&) {
      // The worker's task goes on as under the null handle.
    }
  }
  if (!answered) return std::nullopt;
  return Value::dict({{"value", aborted}});
}

void set_owner_socket(int fd) {
  OwnerSocket& s = owner_socket();
  const std::lock_guard lock(s.mutex);
  s.fd = fd;
}

bool owner_asked_exit() {
  OwnerSocket& s = owner_socket();
  const std::lock_guard lock(s.mutex);
  return s.exit_asked;
}

}  // namespace vennelcore::pools

VZ_REGISTER_TYPE(vennelcore::pools::OwnerTaskHandle, "OwnerTaskHandle")
