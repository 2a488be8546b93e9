// fake-pipl OUTPUT NAME: writes the registration resource of a stand-in
// plug-in called NAME, which a host reads beside the library before loading
// it. The resource names PluginMain as the entry point, whether or not the
// library has one.
#include "FakePluginInfo.h"

#include "resources/Registration.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: fake-pipl OUTPUT NAME\n");
        return 2;
    }
    try {
        quorallix::RegistrationValues values;
        values.name = argv[2];
        values.matchName = std::string("Test ") + argv[2];
        values.category = "Test";
        values.entryPoint = "PluginMain";
        values.version = quorallix::test::FAKE_PLUGIN_VERSION;
        values.outFlags = uint32_t(quorallix::test::FAKE_PLUGIN_OUT_FLAGS);
        values.outFlags2 = uint32_t(quorallix::test::FAKE_PLUGIN_OUT_FLAGS2);
        const std::vector<uint8_t> bytes = quorallix::registrationResource(values);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "fake-pipl: cannot write %s\n", argv[1]);
            std::remove(argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-pipl: %s\n", e.what());
        return 1;
    }
    return 0;
}
