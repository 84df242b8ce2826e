/*
 * Runs a transformer method or munging call inside a tracing wrapper. Each entry point copies the
 * installed runner under a mutex and calls that copy, or the process-control default when it is
 * empty; the default wraps the body in a callable that returns an empty value, so results travel
 * only through what the body captures. Both entry points read the process title first and write it
 * back last, a step that an exception skips.
 */
#include "vennelcore/transformers/base/trace.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vennelcore/process/traced.h"
#include "vennelcore/process/trans_trace.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::transformers {
namespace {

// Guards both runner slots below. It is held only while a runner is stored or copied, not while
// one runs.
std::mutex g_mutex;

// The slot is built on first use, so a runner can be installed during another file's static
// initialisation without depending on the order of the two.
TransTraceRunner& trans_runner() {
  static TransTraceRunner r;
  return r;
}
MungeTraceRunner& munge_runner() {
  static MungeTraceRunner r;
  return r;
}

// The receiver of a traced transformer call, as process control reads it.
class TracedReceiver : public core::ValueObject, public process::TracedAttributes {
 public:
  TracedReceiver(std::string class_name, TracedFields fields)
      : class_name_(std::move(class_name)), fields_(std::move(fields)) {}
  std::string type_name() const override { return class_name_; }
  std::string repr() const override { return "<" + class_name_ + " object>"; }
  std::vector<std::pair<std::string, core::Value>> traced_attributes() const override { return fields_; }

 private:
  std::string class_name_;
  TracedFields fields_;
};

void default_trans_runner(std::string_view class_name, std::string_view method, const TracedFields& fields,
                          const TraceBody& body, const core::ValueMap& call_kwargs) {
  const process::TracedCallable call{.name = std::string(method),
                                     .fn = [&](const core::Value::List&, core::ValueMap&) {
                                       body();
                                       return core::Value();
                                     }};
  // The caller's map is const, so a null "tmp_dir" is erased from a copy.
  core::ValueMap kwargs = call_kwargs;
  // A keyword map may carry "tmp_dir" as None where no directory was given;
  // taken literally it would send the attribute file to a folder "None" and
  // fail the fit, so it counts as absent.
  if (const core::Value* d = kwargs.find(core::Value("tmp_dir")); d && d->is_null())
    kwargs.erase(core::Value("tmp_dir"));
  process::tracedtrans_func(
      call, {core::Value(std::make_shared<TracedReceiver>(std::string(class_name), fields))}, kwargs);
}

void default_munge_runner(std::string_view name, const core::ValueMap& kwargs, const TraceBody& body) {
  const process::TracedCallable call{.name = std::string(name),
                                     .fn = [&](const core::Value::List&, core::ValueMap&) {
                                       body();
                                       return core::Value();
                                     }};
  process::traced_func(call, {}, kwargs);
}

}  // namespace

void set_trans_trace_runner(TransTraceRunner runner) {
  std::lock_guard lock(g_mutex);
  trans_runner() = std::move(runner);
}

void set_munge_trace_runner(MungeTraceRunner runner) {
  std::lock_guard lock(g_mutex);
  munge_runner() = std::move(runner);
}

void tracetrans(std::string_view class_name, std::string_view method, const TraceBody& body,
                const TracedFields& fields, const core::ValueMap& kwargs) {
  // The title read at entry comes back after a normal return; a failure
  // leaves the "-exception" mark in place.
  const std::string title = system::get_proctitle();
  TransTraceRunner runner;
  {
    // Copying under the lock and calling after it lets a body start another traced call or install
    // a runner; with this non-recursive mutex still held, either would deadlock. A call already
    // under way keeps its own copy when the runner is replaced.
    std::lock_guard lock(g_mutex);
    runner = trans_runner();
  }
  if (runner) {
    runner(class_name, method, fields, body);
  } else {
    // The keyword arguments reach only the default, as the signature of an installed runner has no
    // place for them.
    default_trans_runner(class_name, method, fields, body, kwargs);
  }
  system::set_proctitle(title);
}

void tracemunge(std::string_view name, core::ValueMap& kwargs, const TraceBody& body) {
  const std::string title = system::get_proctitle();
  std::string proc_type = process::kNormal;
  if (const core::Value* p = kwargs.find(core::Value("proc_type"))) {
    // A value that is not text is still erased below, and the call then runs in the normal mode.
    if (p->is_string()) proc_type = p->as_string();
    kwargs.erase(core::Value("proc_type"));
  }
  kwargs.erase(core::Value("description"));
  kwargs.set(core::Value("uses_gpu"), core::Value(false));
  // Copied after the edits, so the runner sees them too, plus the mode that the caller's map has
  // just lost.
  core::ValueMap call = kwargs;
  call.set(core::Value("proc_type"), core::Value(proc_type));
  MungeTraceRunner runner;
  {
    std::lock_guard lock(g_mutex);
    runner = munge_runner();
  }
  if (runner) {
    runner(name, call, body);
  } else {
    default_munge_runner(name, call, body);
  }
  system::set_proctitle(title);
}

}  // namespace vennelcore::transformers
