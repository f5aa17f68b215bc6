/*
 * Opens IPv4 loopback sockets and reports failure in two ways: listening throws, while connecting
 * returns an empty descriptor, so a connection attempt can serve as a probe.
 */
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <stdexcept>

namespace brenmark::test {

namespace {

sockaddr_in Address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

}  // namespace

FileIo::UniqueFd ListenOnLoopback(int backlog, int& port) {
    FileIo::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 asks the system for a free port; getsockname then overwrites the address with the
    // port chosen at bind.
    sockaddr_in addr = Address(0);
    socklen_t len = sizeof addr;
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), backlog) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

FileIo::UniqueFd ConnectToLoopback(int port) {
    FileIo::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in addr = Address(port);
    // Closing the unconnected socket here is what makes the result empty for the caller.
    if (fd && ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fd.Reset();
    return fd;
}

}  // namespace brenmark::test
