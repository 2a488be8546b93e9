#include "host/EffectInfo.h"
#include "host/Handlers.h"

namespace quorallix {

static_assert(EFFECT_VERSION == PF_VERSION(MAJOR_VERSION, MINOR_VERSION, BUG_VERSION, PF_Stage_RELEASE, BUILD_VERSION),
              "the packed version agrees with the host's packing");
static_assert(EFFECT_OUT_FLAGS == (PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                                   PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI),
              "global flags");
static_assert(EFFECT_OUT_FLAGS2 == (PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE),
              "global flags 2");

// Declares version and capabilities; in Premiere Pro also the BGRA formats
// the effect renders. A missing pixel-format suite is not an error: Premiere
// then simply has no declared formats.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[], PF_LayerDef* /*output*/)
{
    out_data->my_version = EFFECT_VERSION;
    out_data->out_flags = A_long(EFFECT_OUT_FLAGS);
    out_data->out_flags2 = A_long(EFFECT_OUT_FLAGS2);

    if (in_data->appl_id != PREMIERE_APPL_ID || !in_data->pica_basicP)
        return PF_Err_NONE;

    const void* suite = nullptr;
    in_data->pica_basicP->AcquireSuite(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1, &suite);
    if (!suite)
        return PF_Err_NONE;

    const auto* formats = static_cast<const PF_PixelFormatSuite1*>(suite);
    formats->ClearSupportedPixelFormats(in_data->effect_ref);
    formats->AddSupportedPixelFormat(in_data->effect_ref, PrPixelFormat_BGRA_4444_8u);
    formats->AddSupportedPixelFormat(in_data->effect_ref, PrPixelFormat_BGRA_4444_16u);
    formats->AddSupportedPixelFormat(in_data->effect_ref, PrPixelFormat_BGRA_4444_32f);
    in_data->pica_basicP->ReleaseSuite(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1);
    return PF_Err_NONE;
}

} // namespace quorallix
