// Command-line options derived from the parameters the plug-in registers:
// the option names, the values they accept and how a value is stored in the
// host's parameter record. Nothing here knows which parameters exist.
#pragma once

#include "host/HostApi.h"

#include <string>
#include <vector>

namespace quorallix::render {

// "Color Temperature (K)" -> "color-temperature-k": lower case, each run of
// other characters one hyphen, none at either end.
std::string optionName(const std::string& paramName);

struct ParamOption {
    std::string name;  // without the leading "--"
    int index;         // position in the host's params array
    PF_ParamDef definition;
    std::vector<std::string> choices; // popups only
};

std::vector<ParamOption> paramOptions(const std::vector<PF_ParamDef>& registered,
                                      const std::vector<std::vector<std::string>>& choices);

// Parses `text` for the option and stores it in `def` (the host's current
// record of that parameter). Throws std::invalid_argument with a message that
// names the option when the value is not acceptable.
void applyOptionValue(const ParamOption& option, const std::string& text, PF_ParamDef& def);

// One line per parameter: type, choices or range, default.
std::string describe(const ParamOption& option);

} // namespace quorallix::render
