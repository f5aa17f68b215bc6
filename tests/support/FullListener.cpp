#include "FullListener.h"

#include <stdexcept>

#include "Loopback.h"

namespace brenmark::test {

// A backlog of 0 holds one connection that is never accepted: the filler takes it.
FullListener::FullListener() : listener_(ListenOnLoopback(0, port_)), filler_(ConnectToLoopback(port_)) {
    if (!filler_) throw std::runtime_error("full listener: cannot fill the queue");
}

std::string FullListener::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace brenmark::test
