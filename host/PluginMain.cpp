// The library's one entry point: routes each command to its handler and
// turns every exception into an error code, so none reaches the host.
#include "host/EffectInfo.h"
#include "host/Handlers.h"

#include <cstddef>

namespace quorallix {
namespace {

constexpr const char* ABOUT_FORMAT = "%s - %s\r\rwritten by %s\r\rv%d.%d - %s\r\r%s\r%s";
constexpr const char* AUTHOR = "the Quorallix developers";
constexpr const char* COPYRIGHT = "Copyright (c) 2026 the Quorallix developers";
constexpr const char* WEB_ADDRESS = "https://quorallix.dev";
// __DATE__ is always "Mmm dd yyyy": 11 characters.
constexpr const char BUILD_DATE[] = __DATE__;

constexpr size_t length(const char* s) { return *s ? 1 + length(s + 1) : 0; }

// The composed text, terminator included, must fit the host's 256-byte
// return_msg whatever day the library is built: the format's own characters
// less its eight conversions, plus the arguments.
constexpr size_t ABOUT_LENGTH = length(ABOUT_FORMAT) - 2 * 8 + length(EFFECT_NAME) + length(EFFECT_DESCRIPTION) +
                                length(AUTHOR) + 1 /* major */ + 2 /* minor */ + (sizeof BUILD_DATE - 1) +
                                length(COPYRIGHT) + length(WEB_ADDRESS) + 1;
static_assert(sizeof BUILD_DATE == 12, "build date is Mmm dd yyyy");
static_assert(ABOUT_LENGTH <= PF_MAX_EFFECT_MSG_LEN + 1, "About text fits return_msg");

} // namespace

PF_Err About(PF_InData* in_data, PF_OutData* out_data)
{
    in_data->utils->ansi.sprintf(out_data->return_msg, ABOUT_FORMAT, EFFECT_NAME, EFFECT_DESCRIPTION, AUTHOR,
                                 MAJOR_VERSION, MINOR_VERSION, BUILD_DATE, COPYRIGHT, WEB_ADDRESS);
    return PF_Err_NONE;
}

} // namespace quorallix

using namespace quorallix;

DllExport PF_Err PluginMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra)
{
    PF_Err err = PF_Err_NONE;
    try {
        switch (static_cast<A_u_long>(cmd)) {
        case PF_Cmd_ABOUT:
            err = About(in_data, out_data);
            break;
        case PF_Cmd_GLOBAL_SETUP:
            err = GlobalSetup(in_data, out_data, params, output);
            break;
        case PF_Cmd_PARAMS_SETUP:
            err = ParamsSetup(in_data, out_data, params, output);
            break;
        case PF_Cmd_RENDER:
            err = Render(in_data, out_data, params, output);
            break;
        case PF_Cmd_UPDATE_PARAMS_UI:
            err = UpdateParamsUI(in_data, out_data, params, output);
            break;
        case PF_Cmd_SMART_PRE_RENDER:
            err = SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
            break;
        case PF_Cmd_SMART_RENDER:
            err = SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
            break;
        default:
            break;
        }
    } catch (const PF_Err& thrown) {
        err = thrown;
    } catch (...) {
        err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return err;
}
