/*
 * Builds an op from its two frames and its keyword map, holds the checks that every op's own
 * checks end with, and renders the op as text. `construct` runs in a fixed order: objects leave
 * the map, the checks use up a copy, the fields are set, and the closing hook runs last. The text
 * form reads only those fields, so it can be rendered repeatedly with the same result. The empty
 * hooks are defaults for op classes to override.
 */
#include "vennelcore/vexo/base/transformer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/tomlrepr.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo {

namespace {

Value names_value(const VexoFrame& f) {
  Value::List names;
  for (const auto& c : f) names.emplace_back(c.name());
  return Value(std::move(names));
}

// The values rendered on up to 8 threads of this call, gathered in order;
// every task runs to its end and the first failure in order is rethrown.
std::vector<std::string> render_parallel(const std::vector<const Value*>& values) {
  std::vector<std::string> texts(values.size());
  std::vector<std::exception_ptr> errors(values.size());
  // Each fetch_add hands out a different index, so no two threads write the same slot and neither
  // vector needs a lock.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < values.size(); i = next.fetch_add(1)) {
      try {
        texts[i] = tomlrepr(*values[i]);
      } catch (...) {
        // An exception that left a thread's function would end the process, so it is parked under
        // its index instead.
        errors[i] = std::current_exception();
      }
    }
  };
  {
    // Leaving this block joins the threads, so `errors` and `texts` are read only after all writes
    // are done. Three values start three threads, none start for an empty list.
    std::vector<std::jthread> pool;
    std::size_t n = std::min<std::size_t>(8, values.size());
    for (std::size_t t = 0; t < n; ++t) pool.emplace_back(work);
  }
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
  return texts;
}

}  // namespace

void VexoTransformer::construct(VexoFrame iframe, VexoFrame oframe, ValueMap kws) {
  // Works on `kws` itself before the copy is made, so whatever a hook removes reaches neither the
  // checks nor `params_`.
  take_arguments(kws);
  ValueMap copy = kws;
  // This virtual call reaches the op's own override because `make` calls `construct` on a finished
  // object; from the base's constructor it would stop at the base.
  validate_parameters(iframe, oframe, copy);
  iframe_ = std::move(iframe);
  oframe_ = std::move(oframe);
  params_ = std::move(kws);
  after_construction();
}

void VexoTransformer::take_arguments(ValueMap&) {}
void VexoTransformer::after_construction() {}
void VexoTransformer::on_append(VexoWriter&) {}

void VexoTransformer::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                          ValueMap& params) const {
  auto iids = iframe.ids(), oids = oframe.ids();
  // A set drops repeats, so ids 4, 4, 7 give a set of 2 against a frame of 3 and the check fails.
  std::set<std::int64_t> iset(iids.begin(), iids.end()), oset(oids.begin(), oids.end());
  check(iset.size() == iframe.size(), kRepeatingInIframe);
  check(oset.size() == oframe.size(), kRepeatingInOframe);
  Value::List shared;
  for (auto id : iset)
    if (oset.contains(id)) shared.emplace_back(id);
  // Held in a variable because the next line moves `shared` away, and argument evaluation order is
  // not fixed.
  const bool disjoint = shared.empty();
  check(disjoint, kSameColumns, {Value(std::move(shared))});
  check(params.empty(), kInvalidParameters, {Value(params), Value(std::string(class_name()))});
}

std::string VexoTransformer::tovexo(bool parallel) const {
  std::string out;
  out += "  name = " + tomlrepr(Value(std::string(name()))) + "\n";
  out += "  inputs = " + tomlrepr(names_value(iframe_)) + "\n";
  out += "  outputs = " + tomlrepr(names_value(oframe_)) + "\n";
  std::vector<const Value*> values;
  for (const auto& [key, value] : params_)
    if (!value.is_null()) values.push_back(&value);
  std::vector<std::string> texts;
  if (parallel) {
    texts = render_parallel(values);
  } else {
    for (const Value* v : values) texts.push_back(tomlrepr(*v));
  }
  // Counts only the values that were rendered, so the null test below must match the one above:
  // with a=1, b=null, c=2, `c` reads texts[1].
  std::size_t i = 0;
  for (const auto& [key, value] : params_) {
    if (value.is_null()) continue;
    out += "  " + (key.is_string() ? key.as_string() : py_str(key)) + " = " + texts[i++] + "\n";
  }
  return out;
}

void VexoTransformer::write_aux_files(PipelineArchive&, std::string_view, bool) const {}

void VexoTransformer::toprotobuf(vexopb::Transform&, PipelineArchive&, std::string_view) const {
  throw AssertionError(std::string(kNotImplemented));
}

}  // namespace vennelcore::vexo
