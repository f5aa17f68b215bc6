#include "TcpState.h"

#include <fstream>
#include <sstream>
#include <string>

namespace brenmark::test {

int EstablishedClientConnections(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // column titles
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos) continue;
        const bool loopback = remote.substr(0, colon) == "0100007F";
        if (loopback && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01") ++count;
    }
    return count;
}

}  // namespace brenmark::test
