#include "vennelcore/transformers/trace.h"

#include <mutex>
#include <string>
#include <utility>

#include "vennelcore/system/proctitle.h"

namespace vennelcore::transformers {
namespace {

std::mutex g_mutex;

TransTraceRunner& trans_runner() {
  static TransTraceRunner r;
  return r;
}
MungeTraceRunner& munge_runner() {
  static MungeTraceRunner r;
  return r;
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

void tracetrans(std::string_view class_name, std::string_view method, const TraceBody& body) {
  TransTraceRunner runner;
  {
    std::lock_guard lock(g_mutex);
    runner = trans_runner();
  }
  if (runner) {
    runner(class_name, method, body);
  } else {
    body();
  }
}

void tracemunge(core::ValueMap& kwargs, const TraceBody& body) {
  const std::string title = system::get_proctitle();
  std::string proc_type = "NORMAL";
  if (const core::Value* p = kwargs.find(core::Value("proc_type"))) {
    proc_type = p->is_string() ? p->as_string() : std::string("NORMAL");
    kwargs.erase(core::Value("proc_type"));
  }
  kwargs.erase(core::Value("description"));
  kwargs.set(core::Value("uses_gpu"), core::Value(false));
  MungeTraceRunner runner;
  {
    std::lock_guard lock(g_mutex);
    runner = munge_runner();
  }
  if (runner) {
    runner(proc_type, body);
  } else {
    body();
  }
  system::set_proctitle(title);
}

}  // namespace vennelcore::transformers
