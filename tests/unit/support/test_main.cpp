#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // Tests that talk to peers over sockets must see a closed peer as an error, not die of it.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
