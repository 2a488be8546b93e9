// Progress of a sequence on standard error: a bar with frames done, rate and
// time left on a terminal, a plain line per frame otherwise.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace quorallix::render {

class Progress {
public:
    Progress(int total, bool terminal, std::FILE* stream = stderr);
    // A frame is done; `name` is what was written.
    void frameDone(const std::string& name);
    // Ends the bar's line.
    void finish();

private:
    int total;
    int done = 0;
    bool terminal;
    std::FILE* stream;
    std::chrono::steady_clock::time_point start;
};

} // namespace quorallix::render
