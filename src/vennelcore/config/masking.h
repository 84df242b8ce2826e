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
//     its matching bracket when it is an array or inline table, else to the
//     next blank, comma or semicolon; a quoted key written with escapes
//     ("redis\u005Fpwd") counts as the key it spells;
//   - the current value of every masked (credential) setting, wherever it
//     occurs;
//   - the user and password of every URL ("https://**********@host/");
//   - the value of every JVM system property "-D<name>=<value>" whose name
//     names a secret (jvm_property_is_secret).
std::string mask_protected_settings(std::string_view text, const Config& c);
// The same against the process-wide settings (only the credential values of
// the key list when none are loaded).
std::string mask_protected_settings(std::string_view text);

// An override text (TOML) as it may be printed, logged or stored, judged on
// what it parses to, whatever a value's kind or the spelling of its key: as
// mask_protected_settings gives it when that leaves every protected or
// masked setting it sets holding the mask (or the empty text) and no URL
// credential; else written again from the parsed table, one "key = value"
// line per setting, each such setting's value "**********" whole. A text
// that is no valid TOML is "**********" whole when it might set one (names
// one in any spelling, or holds an escape): its values cannot be told apart.
std::string mask_override_text(std::string_view text, const Config& c);
// The same against the process-wide settings.
std::string mask_override_text(std::string_view text);

// Whether a name (a setting's, an argument's, a property's) names a
// credential: it holds, in any case, "password", "passwd", "secret",
// "token", "credential", "api_key", "apikey", "access_key", "private_key" or
// "auth", or ends with "_pwd".
bool names_a_secret(std::string_view name);

// Whether a JVM system property's name names a secret: names_a_secret with
// "." and "-" read as "_", or a part of the name between them is "key",
// "pwd", "pass" or "sas" (in any case), ends with "apikey", or is a compound
// ending in "Key" ("fs.s3a.access.key", "javax.net.ssl.keyStorePassword",
// "fs.azure.account.key.<account>.blob.core.windows.net", "accountKey").
bool jvm_property_is_secret(std::string_view name);

// A value as it may be shown: every text in it (in lists and tables too)
// with the credentials of its URLs and its JVM properties' secrets masked.
Value shown_texts(const Value& v);

// `text` with the user and password of every URL in it masked
// ("https://**********@host/"), for a message that names an address.
std::string without_url_credentials(std::string_view text);

}  // namespace vennelcore::config
