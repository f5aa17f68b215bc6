#pragma once

namespace brenmark::test {

// Established TCP connections of this process whose remote end is 127.0.0.1:`port`, that is, the
// client sides of its connections to a test server. Other processes' connections do not count:
// tests run side by side, and a port number comes round again.
int EstablishedClientConnections(int port);

}  // namespace brenmark::test
