// The per-call suite cache against a fake suite broker: each suite acquired
// once on first use under its exact name and version, the same pointer handed
// out after that, released exactly once at the end, and a suite that cannot
// be had thrown as PF_Err_BAD_CALLBACK_PARAM with nothing left to release.
#include "host/HostSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorallix {
namespace {

// ---- A fake broker -----------------------------------------------------------------------

struct Recorder {
    std::vector<std::string> calls; // "acquire <name> <version>", "release <name> <version>"
    SPErr result = 0;               // what AcquireSuite returns
    bool handNull = false;          // hand back a null suite
    bool writeOnError = false;      // write a suite pointer even when failing
};

Recorder recorder;

// Distinct objects for the broker to hand out; the cache never calls into them.
const PF_Iterate8Suite1 ITERATE8{};
const PF_iterate16Suite1 ITERATE16{};
const PF_iterateFloatSuite1 ITERATE_FLOAT{};
const PF_ParamUtilsSuite2 PARAM_UTILS{};

std::string key(const char* name, int32_t version) { return std::string(name) + " " + std::to_string(version); }

SPErr acquireSuite(const char* name, int32_t version, const void** suite)
{
    recorder.calls.push_back("acquire " + key(name, version));
    const std::string k = key(name, version);
    const void* offered = k == "PF Iterate8 Suite 1"       ? static_cast<const void*>(&ITERATE8)
                          : k == "PF iterate16 Suite 1"    ? static_cast<const void*>(&ITERATE16)
                          : k == "PF iterateFloat Suite 1" ? static_cast<const void*>(&ITERATE_FLOAT)
                          : k == "PF Param Utils Suite 2"  ? static_cast<const void*>(&PARAM_UTILS)
                                                           : nullptr;
    if (recorder.result != 0) {
        if (recorder.writeOnError)
            *suite = &ITERATE8;
        return recorder.result;
    }
    if (!offered)
        return 0x53214664; // not found
    *suite = recorder.handNull ? nullptr : offered;
    return 0;
}

SPErr releaseSuite(const char* name, int32_t version)
{
    recorder.calls.push_back("release " + key(name, version));
    return 0;
}

SPBasicSuite broker{&acquireSuite, &releaseSuite};

// What a getter throws, if anything.
std::optional<PF_Err> thrownBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PF_Err& err) {
        return err;
    }
    return std::nullopt;
}

// ---- One case per suite -------------------------------------------------------------------

struct Getter {
    const char* label;
    std::function<const void*(HostSuites&)> get;
    const char* name;
    int32_t version;
    const void* suite;

    std::string acquired() const { return "acquire " + key(name, version); }
    std::string released() const { return "release " + key(name, version); }
};

void PrintTo(const Getter& g, std::ostream* os) { *os << g.label; }

const Getter GETTERS[] = {
    {"Iterate8", [](HostSuites& s) -> const void* { return s.iterate8Suite(); }, "PF Iterate8 Suite", 1, &ITERATE8},
    {"Iterate16", [](HostSuites& s) -> const void* { return s.iterate16Suite(); }, "PF iterate16 Suite", 1,
     &ITERATE16},
    {"IterateFloat", [](HostSuites& s) -> const void* { return s.iterateFloatSuite(); }, "PF iterateFloat Suite", 1,
     &ITERATE_FLOAT},
    {"ParamUtils", [](HostSuites& s) -> const void* { return s.paramUtilsSuite(); }, "PF Param Utils Suite", 2,
     &PARAM_UTILS},
};

class HostSuitesGetter : public ::testing::TestWithParam<Getter> {
protected:
    void SetUp() override { recorder = Recorder{}; }
};

TEST_P(HostSuitesGetter, AcquiresOnceAndReleasesOnce)
{
    const Getter& g = GetParam();
    {
        HostSuites suites(&broker);
        const void* first = g.get(suites);
        const void* second = g.get(suites);
        EXPECT_EQ(first, g.suite);
        EXPECT_EQ(second, first);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{g.acquired()}) << "acquired once, not yet released";
    }
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{g.acquired(), g.released()}));
}

TEST_P(HostSuitesGetter, NullSuiteThrowsAndIsNotReleased)
{
    const Getter& g = GetParam();
    recorder.handNull = true;
    {
        HostSuites suites(&broker);
        EXPECT_EQ(thrownBy([&] { g.get(suites); }), std::optional<PF_Err>(PF_Err_BAD_CALLBACK_PARAM));
    }
    EXPECT_EQ(recorder.calls, std::vector<std::string>{g.acquired()});
}

// A broker that fails may still have written something to the pointer; the
// cache goes by the result and neither keeps nor releases it.
class HostSuitesAcquireFails : public ::testing::TestWithParam<std::tuple<Getter, SPErr, bool>> {
protected:
    void SetUp() override { recorder = Recorder{}; }
};

TEST_P(HostSuitesAcquireFails, ThrowsAndIsNotReleased)
{
    const auto& [g, result, writeOnError] = GetParam();
    recorder.result = result;
    recorder.writeOnError = writeOnError;
    {
        HostSuites suites(&broker);
        EXPECT_EQ(thrownBy([&] { g.get(suites); }), std::optional<PF_Err>(PF_Err_BAD_CALLBACK_PARAM));
        // Asked again, it asks the broker again rather than handing out what it was given.
        EXPECT_EQ(thrownBy([&] { g.get(suites); }), std::optional<PF_Err>(PF_Err_BAD_CALLBACK_PARAM));
    }
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{g.acquired(), g.acquired()}));
}

INSTANTIATE_TEST_SUITE_P(Suites, HostSuitesGetter, ::testing::ValuesIn(GETTERS),
                         [](const ::testing::TestParamInfo<Getter>& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Suites, HostSuitesAcquireFails,
                         ::testing::Combine(::testing::ValuesIn(GETTERS), ::testing::Values(SPErr(1), SPErr(-1)),
                                            ::testing::Bool()));

// ---- The cache as a whole -----------------------------------------------------------------

class HostSuitesCache : public ::testing::Test {
protected:
    void SetUp() override { recorder = Recorder{}; }
};

TEST_F(HostSuitesCache, NullBrokerThrowsAtConstruction)
{
    EXPECT_EQ(thrownBy([] { HostSuites suites(nullptr); }), std::optional<PF_Err>(PF_Err_BAD_CALLBACK_PARAM));
}

TEST_F(HostSuitesCache, NothingFetchedNothingReleased)
{
    { HostSuites suites(&broker); }
    EXPECT_TRUE(recorder.calls.empty());
}

// Every suite fetched is released once, with the name and version it was
// acquired with, whatever the order of use.
TEST_F(HostSuitesCache, EverySuiteFetchedIsReleasedOnce)
{
    {
        HostSuites suites(&broker);
        suites.paramUtilsSuite();
        suites.iterateFloatSuite();
        suites.iterate8Suite();
        suites.paramUtilsSuite();
        suites.iterate16Suite();
        suites.iterate8Suite();
    }
    std::vector<std::string> acquired, released;
    for (const std::string& call : recorder.calls)
        (call.rfind("acquire ", 0) == 0 ? acquired : released).push_back(call.substr(call.find(' ') + 1));
    EXPECT_EQ(acquired, (std::vector<std::string>{"PF Param Utils Suite 2", "PF iterateFloat Suite 1",
                                                  "PF Iterate8 Suite 1", "PF iterate16 Suite 1"}));
    std::sort(acquired.begin(), acquired.end());
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, acquired);
}

// A failure on one suite does not cost the ones already held.
TEST_F(HostSuitesCache, SuitesHeldBeforeAFailureAreStillReleased)
{
    {
        HostSuites suites(&broker);
        suites.iterate8Suite();
        recorder.handNull = true;
        EXPECT_EQ(thrownBy([&] { suites.paramUtilsSuite(); }), std::optional<PF_Err>(PF_Err_BAD_CALLBACK_PARAM));
    }
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"acquire PF Iterate8 Suite 1", "acquire PF Param Utils Suite 2",
                                                        "release PF Iterate8 Suite 1"}));
}

} // namespace
} // namespace quorallix
