/*
 * Checks how a log message is laid out as one line, and that a Logger used by several threads at
 * once writes its lines whole. The second test sends them through a pipe to a reader thread and
 * inspects the collected text afterwards.
 */
#include "lib/log/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kelvaran::log;

TEST(LogLine, Format) {
    struct Case {
        Message message;
        std::string line;
    };
    // An empty category drops the "#" part and an empty location the "@" part. An empty text keeps
    // its surrounding spaces, which gives two in a row.
    const Case cases[] = {
        {{Level::Info, "", "serving request /", ""}, "[Info] serving request /\n"},
        {{Level::Debug, "SQL", "SELECT 1; []", ""}, "[Debug#SQL] SELECT 1; []\n"},
        {{Level::Warn, "", "w", "main.cpp:3"}, "[Warn] w @(main.cpp:3)\n"},
        {{Level::Error, "x", "", "l"}, "[Error#x]  @(l)\n"},
        {{std::string("Trace"), "", "t", ""}, "[Trace] t\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLine(c.message), c.line);
}

TEST(LogLine, ConcurrentLinesNeverMix) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    // Must read while the writers run: 1600 lines of 2013 bytes are far more than a pipe usually
    // holds, and the writers would block.
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    });
    {
        Logger logger(fdLogFunction(fds[1]));
        std::vector<std::thread> writers;
        for (int t = 0; t < 8; ++t) {
            writers.emplace_back([&, t] {
                std::string text(2000, static_cast<char>('a' + t));
                for (int i = 0; i < 200; ++i) logger.debug(text, "SQL");
            });
        }
        for (auto& w : writers) w.join();
    }
    // The reader's loop ends only when the write end is closed, so this has to come before the
    // join, and after the logger is gone.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    size_t lines = 0, pos = 0;
    while (pos < received.size()) {
        size_t end = received.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = received.substr(pos, end - pos);
        // "[Debug#SQL] " has 12 characters. A line of the right length could still mix two
        // writers, so the next check demands a single letter throughout.
        ASSERT_EQ(line.size(), 12 + 2000u);
        char c = line.back();
        EXPECT_EQ(line, "[Debug#SQL] " + std::string(2000, c));
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 8u * 200u);
}
