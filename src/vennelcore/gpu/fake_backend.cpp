/*
 * Answers the backend's questions from a JSON file instead of hardware. Both overrides take the
 * same path: `read_spec` loads and checks the file, `fail_if` raises a failure the file asks for,
 * and only then are the facts read. The object keeps nothing but the path, so two calls in a row
 * may see different GPUs.
 */
#include "vennelcore/gpu/fake_backend.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/gpu/messages.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::gpu {

namespace {

// A missing file raises FileNotFoundError; text that does not parse and a top level that is not an
// object both raise ValueError naming the file.
Value read_spec(const std::filesystem::path& file) {
  const auto text = system::procfs::read_text_file(file);
  if (!text) throw FileNotFoundError(fmt::format(messages::kFakeGpuFileMissing, file.string()));
  Value spec;
  try {
    spec = parse_py_json(*text);
  } catch (const Exception& e) {
    throw ValueError(fmt::format(messages::kFakeGpuFileBad, file.string(), e.message()));
  }
  if (!spec.is_dict())
    throw ValueError(fmt::format(messages::kFakeGpuFileBad, file.string(), "not an object"));
  return spec;
}

// The two questions use separate keys, so a test can break one and leave the other working. A
// value that is neither null nor a string, such as true, still raises, with the key itself as the
// text.
void fail_if(const Value& spec, const char* what) {
  const Value fail = spec.get(Value("fail"), Value());
  if (!fail.is_dict()) return;
  const Value text = fail.get(Value(what), Value());
  if (!text.is_null()) throw RuntimeError(text.is_string() ? text.as_string() : std::string(what));
}

// Goes through a double, so a fraction is cut (1.9 becomes 1) and integers are exact up to 2^53. A
// missing or non-numeric value gives the fallback.
std::int64_t int_field(const Value& d, const char* key, std::int64_t fallback = 0) {
  const Value v = d.get(Value(key), Value());
  return v.is_number() ? static_cast<std::int64_t>(v.as_double()) : fallback;
}

}  // namespace

int FakeGpuBackend::visible_count() const {
  const Value spec = read_spec(file_);
  fail_if(spec, "visible_check");
  const Value gpus = spec.get(Value("gpus"), Value::list());
  // `visible` wins over the length of the list, so a file can show fewer or more visible GPUs than
  // it describes. A `gpus` that is not a list counts as 0 here, whereas `devices` throws for it.
  return static_cast<int>(
      int_field(spec, "visible", gpus.is_list() ? static_cast<std::int64_t>(gpus.size()) : 0));
}

std::vector<GpuDevice> FakeGpuBackend::devices() const {
  const Value spec = read_spec(file_);
  fail_if(spec, "query");
  std::vector<GpuDevice> out;
  const Value gpus = spec.get(Value("gpus"), Value::list());
  if (!gpus.is_list())
    throw ValueError(fmt::format(messages::kFakeGpuFileBad, file_.string(), "\"gpus\" is not a list"));
  for (const Value& g : gpus.as_list()) {
    if (!g.is_dict())
      throw ValueError(fmt::format(messages::kFakeGpuFileBad, file_.string(), "a GPU is not an object"));
    GpuDevice d;
    // The id is the position in the list; an id written in the file is not read.
    d.id = static_cast<int>(out.size());
    const Value name = g.get(Value("name"), Value("Fake GPU"));
    d.name = name.is_string() ? name.as_string() : "Fake GPU";
    d.memory_total = int_field(g, "memory_total");
    d.memory_used = int_field(g, "memory_used");
    const Value util = g.get(Value("utilization"), Value(0));
    d.utilization = util.is_number() ? util.as_double() : 0;
    const Value cap = g.get(Value("capability"), Value());
    // Anything but a pair leaves the capability at 0.0.
    if (cap.is_sequence() && cap.size() == 2) {
      d.capability_major = static_cast<int>(cap.at(0).as_int());
      d.capability_minor = static_cast<int>(cap.at(1).as_int());
    }
    d.persistence = g.get(Value("persistence"), Value(true)).truthy();
    const Value procs = g.get(Value("processes"), Value::list());
    if (procs.is_list()) {
      for (const Value& p : procs.as_list()) {
        // A malformed process entry is dropped, while a malformed GPU entry above fails the whole
        // query.
        if (!p.is_dict()) continue;
        const Value usage = p.get(Value("usage"), Value(0));
        d.processes.push_back({.pid = static_cast<long>(int_field(p, "pid")),
                               .memory = int_field(p, "memory"),
                               .usage = usage.is_number() ? usage.as_double() : 0});
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vennelcore::gpu
