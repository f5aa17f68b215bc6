#pragma once

namespace brenmark::test {

// Established TCP connections of this machine whose remote end is 127.0.0.1:`port`, that is, the
// client sides of the connections to a test server (read from /proc/net/tcp).
int EstablishedClientConnections(int port);

}  // namespace brenmark::test
