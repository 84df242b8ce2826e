#pragma once
// Masking of settings in text the engine did not write itself: command lines
// of processes, outside programs' output. Such text can carry an override
// (`--config-overrides 'redis_pwd = "..."'`) or a credential's value, and it
// may end up in logs and archives.

#include <string>
#include <string_view>

#include "vennelcore/config/config.h"

namespace vennelcore::config {

// `text` with the value of every protected or masked setting of `c` replaced
// by "**********":
//   - a key followed by "=" or ":" (blanks allowed around them, the key in
//     any case, "-" standing for "_", with a prefix such as "TORVANE_" or a
//     quote around it): the value after it, to its closing quote when it
//     starts with one (TOML's ', ", ''' and """, and a shell's \"), else to
//     the next blank, comma or semicolon;
//   - the current value of every masked (credential) setting, wherever it
//     occurs.
std::string mask_protected_settings(std::string_view text, const Config& c);
// The same against the process-wide settings (only the credential values of
// the key list when none are loaded).
std::string mask_protected_settings(std::string_view text);

// An override text (TOML) as it may be printed, logged or stored: as
// mask_protected_settings gives it, or "**********" whole when it is no
// valid TOML and names a masked setting (its values cannot be told apart).
std::string mask_override_text(std::string_view text, const Config& c);
// The same against the process-wide settings.
std::string mask_override_text(std::string_view text);

}  // namespace vennelcore::config
