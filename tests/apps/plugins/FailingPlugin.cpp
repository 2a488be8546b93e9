// An effect that sets up like a real one, with a single parameter, and then
// fails every render with an error code the host must pass on to the user.
#include "FakePluginInfo.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr PF_Err RENDER_ERROR = PF_Err_BAD_CALLBACK_PARAM; // 516

PF_Err paramsSetup(PF_InData* in_data, PF_OutData* out_data)
{
    PF_ParamDef def;
    std::memset(&def, 0, sizeof def);
    def.param_type = PF_Param_FLOAT_SLIDER;
    std::snprintf(def.name, sizeof def.name, "%s", "Failure Amount");
    def.u.fs_d.value = 1.0;
    def.u.fs_d.dephault = 1.0f;
    def.u.fs_d.valid_min = def.u.fs_d.slider_min = 0.0f;
    def.u.fs_d.valid_max = def.u.fs_d.slider_max = 2.0f;
    def.uu.id = 1;
    if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def))
        return err;
    out_data->num_params = 2; // the input layer and the slider
    return PF_Err_NONE;
}

} // namespace

DllExport PF_Err PluginMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                            PF_LayerDef* /*output*/, void* /*extra*/)
{
    switch (cmd) {
    case PF_Cmd_ABOUT:
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", "Failing test effect");
        return PF_Err_NONE;
    case PF_Cmd_GLOBAL_SETUP:
        out_data->my_version = quorallix::test::FAKE_PLUGIN_VERSION;
        out_data->out_flags = quorallix::test::FAKE_PLUGIN_OUT_FLAGS;
        out_data->out_flags2 = quorallix::test::FAKE_PLUGIN_OUT_FLAGS2;
        return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP:
        return paramsSetup(in_data, out_data);
    case PF_Cmd_RENDER:
    case PF_Cmd_SMART_PRE_RENDER:
    case PF_Cmd_SMART_RENDER:
        return RENDER_ERROR;
    default:
        return PF_Err_NONE;
    }
}
