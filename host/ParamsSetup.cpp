#include "host/Handlers.h"
#include "host/Params.h"

#include <cstring>

namespace quorallix {
namespace {

void fillDefinition(const ParamInfo& info, PF_ParamDef& def)
{
    switch (info.type) {
    case PF_Param_POPUP:
        def.u.pd.value = A_long(info.dflt);
        def.u.pd.dephault = A_short(info.dflt);
        def.u.pd.num_choices = info.numChoices;
        def.u.pd.u.namesptr = info.choices;
        break;
    case PF_Param_FLOAT_SLIDER:
        def.u.fs_d.value = info.dflt; // the double constant itself
        def.u.fs_d.dephault = PF_FpShort(info.dflt);
        def.u.fs_d.valid_min = def.u.fs_d.slider_min = PF_FpShort(info.min);
        def.u.fs_d.valid_max = def.u.fs_d.slider_max = PF_FpShort(info.max);
        def.u.fs_d.precision = info.precision;
        def.u.fs_d.curve_tolerance = info.curveTolerance;
        break;
    case PF_Param_SLIDER:
        def.u.sd.value = def.u.sd.dephault = A_long(info.dflt);
        def.u.sd.valid_min = def.u.sd.slider_min = A_long(info.min);
        def.u.sd.valid_max = def.u.sd.slider_max = A_long(info.max);
        break;
    case PF_Param_CHECKBOX:
        def.u.bd.value = A_long(info.dflt);
        def.u.bd.dephault = PF_Boolean(info.dflt);
        def.u.bd.u.nameptr = ""; // no label beside the box
        break;
    default:
        break;
    }
}

} // namespace

// Registers the eight parameters in index order; the first add_param error
// stops registration and is returned, leaving num_params as it was.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[], PF_LayerDef* /*output*/)
{
    PF_ParamDef def;
    for (const ParamInfo& info : PARAM_TABLE) {
        std::memset(&def, 0, sizeof def);
        def.param_type = info.type;
        def.flags = info.flags;
        in_data->utils->ansi.strcpy(def.name, info.name);
        fillDefinition(info, def);
        def.uu.id = info.id;
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, -1, &def))
            return err;
    }
    out_data->num_params = PARAM_COUNT;
    return PF_Err_NONE;
}

} // namespace quorallix
