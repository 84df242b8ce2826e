#pragma once
// The local user on the far end of a TCP connection. A client on this host
// (any of its addresses, loopback among them) owns its socket as a user; the
// kernel's socket table names that user, so a server can tell its own user's
// connections from other users' without a secret they must share.
#include <sys/types.h>

#include <optional>

namespace httpserve {

// The user that owns the client socket of the accepted connection `sock`;
// nullopt when the client is not on this host (or its network namespace),
// or the table cannot be asked.
std::optional<uid_t> peer_user(int sock);

// Whether `sock`'s client is a socket of this process's effective user.
bool peer_is_own_user(int sock);

}  // namespace httpserve
