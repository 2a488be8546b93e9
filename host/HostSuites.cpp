#include "host/HostSuites.h"

namespace quorallix {
namespace {

struct SuiteName {
    const char* name;
    int32_t version;
};

// Indexed by HostSuites::Slot.
constexpr SuiteName SUITE_NAMES[] = {
    {kPFIterate8Suite, kPFIterate8SuiteVersion1},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1},
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2},
};

} // namespace

HostSuites::HostSuites(SPBasicSuite* broker_) : broker(broker_)
{
    if (!broker)
        throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
}

HostSuites::~HostSuites()
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot)
        if (suites[slot])
            broker->ReleaseSuite(SUITE_NAMES[slot].name, SUITE_NAMES[slot].version);
}

const void* HostSuites::acquire(Slot slot)
{
    if (!suites[slot]) {
        const void* suite = nullptr;
        const SPErr err = broker->AcquireSuite(SUITE_NAMES[slot].name, SUITE_NAMES[slot].version, &suite);
        if (err != 0 || !suite)
            throw PF_Err(PF_Err_BAD_CALLBACK_PARAM);
        suites[slot] = suite;
    }
    return suites[slot];
}

const PF_Iterate8Suite1* HostSuites::iterate8Suite()
{
    return static_cast<const PF_Iterate8Suite1*>(acquire(ITERATE8));
}

const PF_iterate16Suite1* HostSuites::iterate16Suite()
{
    return static_cast<const PF_iterate16Suite1*>(acquire(ITERATE16));
}

const PF_iterateFloatSuite1* HostSuites::iterateFloatSuite()
{
    return static_cast<const PF_iterateFloatSuite1*>(acquire(ITERATE_FLOAT));
}

const PF_ParamUtilsSuite2* HostSuites::paramUtilsSuite()
{
    return static_cast<const PF_ParamUtilsSuite2*>(acquire(PARAM_UTILS));
}

} // namespace quorallix
