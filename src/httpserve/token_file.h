#pragma once
// The bearer token a server requires, read from a file the user gives. The
// file must be a regular file of the user the server runs as, and its
// owner's alone: a token that group or others may read (or replace) is
// refused, as ssh refuses such a key, naming the file's mode; a FIFO, a
// device or a folder is refused without waiting on it, as is a file of
// another user.
//
//   const httpserve::TokenFile t = httpserve::read_token_file(path);
//   if (t.fault != httpserve::TokenFileFault::none) refuse(httpserve::token_file_refusal(path, t));
#include <string>
#include <sys/types.h>

namespace httpserve {

// A file a program reads at start (its token, its lists), opened without
// waiting on it: a FIFO with no writer would hold the open, one with a
// writer the read, and a device's open may wait too. Its kind, owner and
// mode come from the opened file itself; only a regular file is read.
struct StartFile {
  bool opened = false;   // false: `error` says why
  bool regular = false;  // a regular file (its text read)
  std::string text;
  uid_t owner = 0;
  unsigned mode = 0;  // the permission bits
  int error = 0;      // errno of a failed open or read
};
StartFile read_start_file(const std::string& path);

enum class TokenFileFault { none, unreadable, not_regular, not_owned, too_open, empty };

struct TokenFile {
  std::string token;  // blanks around it dropped; empty unless `fault` is none
  TokenFileFault fault = TokenFileFault::none;
  unsigned mode = 0;  // the permission bits, when the file could be opened
  uid_t owner = 0;    // the file's owner, when it could be opened
  int error = 0;      // errno of a failed open or read
};

// The token `path` holds, read as a start file: the file checked is the
// file read.
TokenFile read_token_file(const std::string& path);

// Why the token file cannot be used, as a program says it at start: "cannot
// read ...", "... is not a regular file", "... belongs to ...", "Permissions
// 0644 for 'token' are too open: ...", "the token file ... holds no token";
// empty for a token that can.
std::string token_file_refusal(const std::string& path, const TokenFile& t);

// "Permissions 0644 for 'token' are too open: ...", saying how to mend it.
std::string too_open_message(const std::string& path, unsigned mode);

}  // namespace httpserve
