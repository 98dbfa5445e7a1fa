#pragma once
// Runs a program as a child process and collects what it wrote and how it ended.

#include <string>
#include <vector>

namespace kelvaran::test {

struct ProcessResult {
    std::string out;    // everything written to standard output
    std::string err;    // everything written to standard error
    int exitCode = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;     // the ending signal, or 0
};

// Runs `program` with `args` (argv[0] is `program` unless `argv0` is given), with standard
// input closed, and waits for it to end. `extraEnv` entries ("NAME=value") are added to the
// inherited environment.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {}, const std::string& argv0 = "");

// The path of the built executable.
std::string kelvaranBinary();

}  // namespace kelvaran::test
