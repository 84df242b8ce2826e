#pragma once
// The package templates' placeholder filling: "$$name" or "$${name}" (a
// name is an ASCII letter or "_", then letters, digits and "_"), "$$$$"
// for a literal "$$", a single "$" as plain text. Strict: every placeholder
// needs a value, values the template does not name are ignored, inserted
// text is not scanned again.
//
//   munge("# $$record_format\n", {{"record_format", table}});
#include <map>
#include <string>
#include <string_view>

namespace vennelcore::scoring {

using TemplateValues = std::map<std::string, std::string, std::less<>>;

// KeyError naming a placeholder without a value; ValueError "Invalid
// placeholder in string: line L, col C" for a "$$" that starts none.
std::string munge(std::string_view contents, const TemplateValues& values);

}  // namespace vennelcore::scoring
