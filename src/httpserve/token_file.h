#pragma once
// The bearer token a server requires, read from a file the user gives. The
// file must be the owner's alone: a token that group or others may read (or
// replace) is refused, as ssh refuses such a key, naming the file's mode.
//
//   const httpserve::TokenFile t = httpserve::read_token_file(path);
//   if (t.fault == httpserve::TokenFileFault::too_open) refuse(httpserve::too_open_message(path, t.mode));
#include <string>

namespace httpserve {

enum class TokenFileFault { none, unreadable, too_open, empty };

struct TokenFile {
  std::string token;  // blanks around it dropped; empty unless `fault` is none
  TokenFileFault fault = TokenFileFault::none;
  unsigned mode = 0;  // the permission bits, when the file could be opened
};

// The token `path` holds. Its mode is read from the opened file itself, so
// the file checked is the file read.
TokenFile read_token_file(const std::string& path);

// "Permissions 0644 for 'token' are too open: ...", saying how to mend it.
std::string too_open_message(const std::string& path, unsigned mode);

}  // namespace httpserve
