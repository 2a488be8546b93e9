// Host suites for one handler call: each is acquired from the suite broker on
// first use, kept for the rest of the call, and released exactly once, with
// the name and version it was acquired with, when the cache is destroyed.
// A suite that cannot be had is thrown as PF_Err_BAD_CALLBACK_PARAM.
#pragma once

#include "host/HostApi.h"

namespace quorallix {

class HostSuites {
public:
    // Throws PF_Err_BAD_CALLBACK_PARAM for a null broker.
    explicit HostSuites(SPBasicSuite* broker);
    ~HostSuites();

    HostSuites(const HostSuites&) = delete;
    HostSuites& operator=(const HostSuites&) = delete;

    const PF_Iterate8Suite1* iterate8Suite();
    const PF_iterate16Suite1* iterate16Suite();
    const PF_iterateFloatSuite1* iterateFloatSuite();
    const PF_ParamUtilsSuite2* paramUtilsSuite();

private:
    enum Slot { ITERATE8, ITERATE16, ITERATE_FLOAT, PARAM_UTILS, SLOT_COUNT };
    const void* acquire(Slot slot);

    SPBasicSuite* broker;
    const void* suites[SLOT_COUNT] = {};
};

} // namespace quorallix
