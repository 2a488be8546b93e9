#include "FramePattern.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace quorallix::render {
namespace {

// Position and length of the one %[0][width]d conversion, or npos.
bool findConversion(const std::string& pattern, size_t& at, size_t& length)
{
    int found = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
            ++j;
        if (j >= pattern.size() || pattern[j] != 'd' || j - i - 1 > 2)
            return false;
        at = i;
        length = j - i + 1;
        ++found;
        i = j;
    }
    return found == 1;
}

} // namespace

bool isFramePattern(const std::string& pattern)
{
    size_t at = 0, length = 0;
    return findConversion(pattern, at, length);
}

std::string expandFramePattern(const std::string& pattern, int frame)
{
    size_t at = 0, length = 0;
    if (!findConversion(pattern, at, length))
        throw std::invalid_argument("'" + pattern + "' needs exactly one %d (such as %04d) for the frame number");
    // The conversion is %d with at most two digits of width: it fits.
    char number[128];
    std::snprintf(number, sizeof number, pattern.substr(at, length).c_str(), frame);
    std::string result;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == at) {
            result += number;
            i += length - 1;
        } else {
            result += pattern[i];
            if (pattern[i] == '%')
                ++i; // "%%" stands for one percent sign
        }
    }
    return result;
}

} // namespace quorallix::render
