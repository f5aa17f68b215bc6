#include "TcpState.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

namespace brenmark::test {

namespace {

// The inodes of this process's sockets, from the links of its open descriptors ("socket:[N]").
std::unordered_set<std::string> OwnSockets() {
    std::unordered_set<std::string> inodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.starts_with("socket:[") && target.ends_with(']')) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    return inodes;
}

}  // namespace

int EstablishedClientConnections(int port) {
    const std::unordered_set<std::string> own = OwnSockets();
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // column titles
    int count = 0;
    while (std::getline(in, line)) {
        // sl local remote st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || !own.contains(inode)) continue;
        const bool loopback = remote.substr(0, colon) == "0100007F";
        if (loopback && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01") ++count;
    }
    return count;
}

}  // namespace brenmark::test
