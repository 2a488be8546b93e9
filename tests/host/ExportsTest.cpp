// The built plug-in library offers the host exactly one function, PluginMain:
// everything else it holds stays local, so two plug-ins built from the same
// libraries cannot interfere with each other through their symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace quorallix::test {
namespace {

#if !defined(_WIN32)
struct DynamicSymbol {
    char type;
    std::string name;
};

// The defined dynamic symbols of a shared library, as `nm -D --defined-only`
// lists them: "<address> <type> <name>" (absolute symbols may have no address).
std::vector<DynamicSymbol> definedDynamicSymbols(const std::string& path, int& status)
{
    std::vector<DynamicSymbol> symbols;
    const std::string command = "nm -D --defined-only '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return symbols;
    }
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::istringstream line(buffer);
        std::vector<std::string> fields;
        for (std::string field; line >> field;)
            fields.push_back(field);
        if (fields.size() == 3 && fields[1].size() == 1)
            symbols.push_back({fields[1][0], fields[2]});
        else if (fields.size() == 2 && fields[0].size() == 1)
            symbols.push_back({fields[0][0], fields[1]});
        else
            symbols.push_back({'?', std::string(buffer)});
    }
    status = pclose(pipe);
    return symbols;
}

bool isFunction(char type) { return type == 'T' || type == 't' || type == 'W' || type == 'w' || type == 'i'; }

// Section markers some linkers define in every shared library; not the plug-in's.
bool isLinkerMarker(const std::string& name)
{
    return name == "_edata" || name == "_end" || name == "__bss_start" || name == "_init" || name == "_fini";
}
#endif

TEST(Exports, OnlyPluginMain)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows build checks its export table with its own tool";
#else
    int status = 0;
    const std::vector<DynamicSymbol> symbols = definedDynamicSymbols(QUORALLIX_PLUGIN_PATH, status);
    ASSERT_EQ(status, 0) << "nm -D failed on " << QUORALLIX_PLUGIN_PATH;

    std::vector<std::string> functions, others, unparsed;
    for (const DynamicSymbol& symbol : symbols) {
        if (symbol.type == '?')
            unparsed.push_back(symbol.name);
        else if (isFunction(symbol.type))
            functions.push_back(symbol.name);
        else if (!isLinkerMarker(symbol.name))
            others.push_back(std::string(1, symbol.type) + " " + symbol.name);
    }
    EXPECT_TRUE(unparsed.empty()) << "unexpected nm output: " << unparsed.front();
    EXPECT_EQ(functions, std::vector<std::string>{"PluginMain"});
    EXPECT_EQ(others, std::vector<std::string>{}) << "no data is exported either";
#endif
}

} // namespace
} // namespace quorallix::test
