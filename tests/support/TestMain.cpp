#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // As in the launcher: a peer that closes its end must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
