#pragma once
// How the interpretation client and the stand-in backend write values into
// request paths, query strings and form bodies. Both sides include this one
// header, so a value the client sends is read back exactly as written.
//
// Field values: text as it is; a list or map as its JSON text; booleans as
// "true" / "false"; numbers in their Python text form (0.0001, 50, 1e-05);
// a null value leaves the field out of the form.
// Percent-encoding: every UTF-8 byte other than ASCII letters, digits, "_",
// "." and "-" is written as "%" and two upper-case hexadecimal digits.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::interpretation {

// The fields of one request in the order they are sent.
using Form = std::vector<std::pair<std::string, Value>>;
// Fields as the receiving side reads them: decoded names and values, in order.
using DecodedForm = std::vector<std::pair<std::string, std::string>>;

// The text a value travels as; none for a null value (the field is left out).
std::optional<std::string> form_value_text(const Value& v);

std::string percent_encode(std::string_view s);
// The reverse; "+" reads as a blank (in a form, not in a path segment), a
// malformed escape is kept as it stands.
std::string percent_decode(std::string_view s, bool plus_is_blank = true);
// One segment of a request path: percent_encode, except that a segment of
// dots alone ("." or "..") has its dots escaped too, so that no client or
// server takes it for a step within the path.
std::string percent_encode_segment(std::string_view s);

// "name=value&name=value" of the fields that are not null.
std::string encode_form(const Form& form);
DecodedForm decode_form(std::string_view body);

// The value of a field, or none when the form lacks it (the first one wins).
std::optional<std::string> form_field(const DecodedForm& form, std::string_view name);

}  // namespace vennelcore::interpretation
