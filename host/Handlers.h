// The plug-in's command handlers: plain functions that read the host's
// records and return a PF_Err. PluginMain routes each selector to one.
#pragma once

#include "host/HostApi.h"

namespace quorallix {

PF_Err About(PF_InData* in_data, PF_OutData* out_data);
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err UpdateParamsUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The render core shared by both render paths; the eight definitions are in
// index order, PARAM_OPERATION first.
PF_Err DoRender(PF_InData* in_data, PF_EffectWorld* input, PF_ParamDef* operation, PF_ParamDef* curve,
                PF_ParamDef* gamma, PF_ParamDef* space, PF_ParamDef* adaptation, PF_ParamDef* temperature,
                PF_ParamDef* normalize, PF_ParamDef* xyzGamma, PF_OutData* out_data, PF_EffectWorld* output);

// Widens dest in place to cover source; an empty dest takes source as it is.
void unionRect(const PF_LRect* source, PF_LRect* dest);

// 'PrMr' in PF_InData::appl_id, first character in the most significant byte.
constexpr A_long PREMIERE_APPL_ID = 0x50724D72;

} // namespace quorallix
