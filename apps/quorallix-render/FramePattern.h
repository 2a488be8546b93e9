// Frame-numbered file names: a printf-style pattern with one %d conversion,
// optionally zero-padded ("plate.%04d.tif").
#pragma once

#include <string>

namespace quorallix::render {

bool isFramePattern(const std::string& pattern);
// Throws std::invalid_argument for a pattern without exactly one %d.
std::string expandFramePattern(const std::string& pattern, int frame);

} // namespace quorallix::render
