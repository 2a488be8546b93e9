// The emulated host finds the plug-in as a real host does: through its
// registration resource, which must name the entry point and promise the
// version and flags that global setup then reports.
#include "tests/host/PluginFixture.h"

#include "resources/Registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quorallix;
using quorallix::emulator::EffectHost;
namespace fs = std::filesystem;

// On Windows the resource is compiled into the library, so there is no
// file beside it to replace.
#ifdef _WIN32
#define SKIP_WHERE_THE_RESOURCE_IS_EMBEDDED() GTEST_SKIP() << "the resource is embedded in the library"
#else
#define SKIP_WHERE_THE_RESOURCE_IS_EMBEDDED() (void)0
#endif

namespace {

// A copy of the plug-in in a folder of its own, with a registration resource
// of the test's choosing beside it (or none).
class PluginCopy {
public:
    explicit PluginCopy(const std::string& name)
        : dir(fs::temp_directory_path() / ("quorallix-registration-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(QUORALLIX_PLUGIN_PATH, library());
    }
    ~PluginCopy() { fs::remove_all(dir); }

    std::string library() const { return (dir / fs::path(QUORALLIX_PLUGIN_PATH).filename()).string(); }
    std::string resourceFile() const { return fs::path(library()).replace_extension(".pipl").string(); }

    void writeResource(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(resourceFile(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    fs::path dir;
};

std::string failureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(Registration, TheBuildPlacesTheWritersBytesBesideThePlugin)
{
    auto host = test::loadPlugin();
    EXPECT_EQ(host->plugin().registration(), registrationResource());
    EXPECT_EQ(host->applyEffect(), PF_Err_NONE);
}

TEST(Registration, APluginWithoutItsResourceIsNotLoaded)
{
    SKIP_WHERE_THE_RESOURCE_IS_EMBEDDED();
    PluginCopy copy("missing");
    const std::string why = failureOf([&] { EffectHost host(copy.library()); });
    EXPECT_NE(why.find("no registration resource"), std::string::npos) << why;
    EXPECT_NE(why.find(copy.resourceFile()), std::string::npos) << why;
}

TEST(Registration, TheEntryPointIsTheOneTheResourceNames)
{
    SKIP_WHERE_THE_RESOURCE_IS_EMBEDDED();
    PluginCopy copy("entry");
    RegistrationValues values = effectRegistration();
    values.entryPoint = "PluginEntry";
    copy.writeResource(registrationResource(values));
    const std::string why = failureOf([&] { EffectHost host(copy.library()); });
    EXPECT_NE(why.find("has no PluginEntry"), std::string::npos) << why;

    copy.writeResource({1, 0, 0}); // not a property list
    EXPECT_NE(failureOf([&] { EffectHost host(copy.library()); }).find("unreadable registration resource"),
              std::string::npos);
}

// Version and flags promised by the resource and reported by global setup
// must agree; a host refuses the plug-in otherwise, naming what differs.
TEST(Registration, AMismatchWithGlobalSetupIsAClearError)
{
    SKIP_WHERE_THE_RESOURCE_IS_EMBEDDED();
    struct Case {
        const char* property;
        void (*change)(RegistrationValues&);
    };
    const Case cases[] = {
        {"eVER", [](RegistrationValues& v) { v.version += 1; }},
        {"eGLO", [](RegistrationValues& v) { v.outFlags ^= 1u << 6; }},
        {"eGL2", [](RegistrationValues& v) { v.outFlags2 = 0; }},
    };
    for (const Case& c : cases) {
        PluginCopy copy(c.property);
        RegistrationValues values = effectRegistration();
        c.change(values);
        copy.writeResource(registrationResource(values));
        EffectHost host(copy.library());
        const std::string why = failureOf([&] { host.globalSetup(); });
        EXPECT_NE(why.find("disagrees with global setup"), std::string::npos) << why;
        EXPECT_NE(why.find(c.property), std::string::npos) << why;
    }
}
