// Running a shell command line from a test, and quoting words for it.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

// Runs the command with /bin/sh; its standard output and error go to `output` when given.
// The exit status, or -1 when it did not exit normally.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::string text;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text as one shell word, in single quotes.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
