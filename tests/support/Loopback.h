#pragma once
// TCP sockets on 127.0.0.1 for the test servers.
#include "model/FileIo.h"

namespace brenmark::test {

// A socket listening on 127.0.0.1 at a port the system picks (stored in `port`), with room for
// `backlog` connections that are not yet accepted. Throws std::runtime_error.
FileIo::UniqueFd ListenOnLoopback(int backlog, int& port);
// A socket connected to 127.0.0.1:`port`; empty when the connection fails.
FileIo::UniqueFd ConnectToLoopback(int port);

}  // namespace brenmark::test
