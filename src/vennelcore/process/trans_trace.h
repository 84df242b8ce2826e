#pragma once
// Tracing of a transformer's operation: an attribute file and title marks.
//
// Before the call, "FT_<class>_<tag>.stdout" is written in the trace
// directory (the keyword `tmp_dir`, else the experiment directory of
// `experiment_id`, else the temporary files path): its own name, then one
// line "obj.<name> = <repr>\n" per attribute, in name order. The title is
// "<base>|FT_<class>_<tag>" (cut to 128 + "___" + 128 when longer than 259)
// followed by "-begin", then "-end" or "-exception". The file is removed
// after a success unless QUIETFUNNEL or DEBUGTRANS is set; QUIETFUNNEL turns
// every file off. Files are mode 0600 and credential attributes are masked:
// attribute values are user data. A trace directory that cannot be made, or
// an attribute file that cannot be written, ends the call with that error
// before the operation runs.

#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/process/traced.h"

namespace vennelcore::process {

// What a traced receiver shows of itself: its attributes by name. The
// class name is the object's type_name().
class TracedAttributes {
 public:
  virtual ~TracedAttributes() = default;
  virtual std::vector<std::pair<std::string, Value>> traced_attributes() const = 0;
};

// args[0] is the receiver (ValueError without one).
Value tracedtrans_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs);

// The title with the suffix, shortened as the marks need.
std::string trans_titlename(const std::string& base, const std::string& suffix);

}  // namespace vennelcore::process
