// An emulated effect host. It loads the plug-in library, calls PluginMain as
// After Effects or Premiere Pro would, and supplies what the plug-in expects
// of a host: PF_InData with its callbacks, a suite broker with the Param
// Utils, World, Pixel Format and three iterate suites, parameter storage,
// worlds and the Smart Render callbacks. It records every call the plug-in
// makes to it and can make any of them fail, for tests.
#pragma once

#include "emulator/HostWorld.h"
#include "emulator/PluginLibrary.h"
#include "host/HostApi.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorallix::emulator {

enum class HostKind {
    AfterEffects,       // Smart Render, ARGB worlds
    AfterEffectsLegacy, // the single render call
    Premiere,           // 'PrMr', the single render call, BGRA worlds
};

constexpr A_long AFTER_EFFECTS_APPL_ID = 0x46585443; // 'FXTC'
constexpr A_long PREMIERE_PRO_APPL_ID = 0x50724D72;  // 'PrMr'

class EffectHost {
public:
    // Loads the plug-in; throws std::runtime_error when it cannot.
    explicit EffectHost(const std::string& pluginPath, HostKind kind = HostKind::AfterEffects);
    ~EffectHost();

    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // ---- Configuration -------------------------------------------------------
    void setKind(HostKind kind);
    HostKind kind() const { return hostKind; }
    void setThreads(int threads) { renderThreads = threads < 1 ? 1 : threads; }
    int threads() const { return renderThreads; }
    PF_InData& inData() { return in; }
    PF_OutData& outData() { return out; }
    const PluginLibrary& plugin() const { return library; }

    // ---- Commands ----------------------------------------------------------------
    // Calls PluginMain with this host's records.
    PF_Err call(PF_Cmd cmd, PF_ParamDef* params[] = nullptr, PF_LayerDef* output = nullptr, void* extra = nullptr);
    // Throws std::runtime_error when the version and flags the plug-in
    // reports differ from its registration resource.
    PF_Err globalSetup();
    PF_Err paramsSetup();
    PF_Err updateParamsUI();
    PF_Err about(std::string* text = nullptr);
    // Global setup, parameter setup and a first UI update, as a host does
    // when the effect is applied. Returns the first error.
    PF_Err applyEffect();

    // ---- Parameters ------------------------------------------------------------
    // The definitions as the plug-in registered them (index 1 first).
    const std::vector<PF_ParamDef>& registered() const { return definitions; }
    // The host's current record of a parameter, 1..8 (0 is the input layer).
    PF_ParamDef& param(int index);
    // The array handed to the UI and render commands.
    PF_ParamDef** paramArray();
    std::vector<std::string> choices(int index) const;

    // ---- Rendering -----------------------------------------------------------------
    // One frame the way this host renders. Worlds must be of this host's layout.
    PF_Err render(HostWorld& input, HostWorld& output);
    PF_Err smartPreRender(const PF_LRect& request, PF_PreRenderOutput& result);
    // The same with the whole input record as a host fills it: the plug-in is
    // handed `input` itself, so a test can also see whether it was changed.
    PF_Err smartPreRender(PF_PreRenderInput& input, PF_PreRenderOutput& result);
    PF_Err smartRender(HostWorld& input, HostWorld& output);
    PF_Err legacyRender(HostWorld& input, HostWorld& output);
    // Lets worlds that were not made by render() be answered by the world suite.
    void registerWorld(const PF_EffectWorld* world, PF_PixelFormat format);

    // ---- Instrumentation -------------------------------------------------------
    // Every call the plug-in made, in order: "add_param -1 Gamma",
    // "AcquireSuite PF World Suite 2", "PF_UpdateParamUI 3", ...
    const std::vector<std::string>& calls() const { return log; }
    void clearCalls() { log.clear(); }
    size_t count(const std::string& prefix) const;
    // Suites acquired and not released, and suites released more often than acquired.
    int outstandingSuites() const;
    bool balancedSuites() const;
    // Premiere pixel formats the plug-in declared, in order.
    const std::vector<PrPixelFormat>& supportedFormats() const { return declaredFormats; }
    // The request the plug-in passed to checkout_layer, if any.
    const std::optional<PF_RenderRequest>& layerRequest() const { return lastLayerRequest; }
    // Ids of the parameter records checked in, in order (0 for a record never filled).
    const std::vector<A_long>& checkedIn() const { return checkins; }
    // Input pixels the plug-in asked the iterate suites to read outside the input world.
    size_t outOfBoundsReads() const { return outOfBounds; }
    // Number of bytes the last sprintf call composed.
    int lastFormattedLength() const { return formattedLength; }

    // ---- Fault injection -----------------------------------------------------
    // Makes a callback return `err`: on every call (onCall 0) or only on its
    // nth call (1-based) from now on. Callbacks are named "add_param",
    // "checkout_param", "checkin_param", "sprintf", "AcquireSuite:<suite name>",
    // "PF_UpdateParamUI", "PF_GetPixelFormat", "GetPixelFormat",
    // "checkout_layer", "checkout_layer_pixels", "checkout_output",
    // "iterate_origin".
    void failCall(const std::string& callback, PF_Err err, int onCall = 0);
    // Makes a callback succeed but hand back a null pointer:
    // "AcquireSuite:<suite name>", "checkout_layer_pixels", "checkout_output".
    void yieldNull(const std::string& callback);
    // Takes a suite out of the broker: acquiring it fails.
    void removeSuite(const std::string& name);
    // Hands the plug-in no suite broker at all.
    void removeBroker();
    // Makes one suite's pixel-format query answer `format` instead of the truth.
    void overrideWorldSuiteFormat(std::optional<PF_PixelFormat> format) { worldSuiteFormat = format; }
    void overridePixelFormatSuiteFormat(std::optional<PF_PixelFormat> format) { pixelFormatSuiteFormat = format; }
    // What checkout_layer reports back, instead of the request clipped to the input.
    void overrideCheckoutResult(std::optional<PF_CheckoutResult> result) { checkoutResult = result; }
    void clearFaults();

    // ---- Used by the host's callbacks --------------------------------------------
    struct Impl;

private:
    friend struct Impl;

    std::optional<PF_Err> fault(const std::string& callback);
    bool yieldsNull(const std::string& callback) const;
    void record(std::string entry) { log.push_back(std::move(entry)); }

    PluginLibrary library;
    HostKind hostKind;
    int renderThreads = 1;

    PF_InData in{};
    PF_OutData out{};
    PF_UtilCallbacks utils{};
    SPBasicSuite broker{};

    std::vector<PF_ParamDef> definitions;
    std::deque<std::string> strings; // choice lists copied out of the plug-in
    PF_ParamDef current[9]{};
    PF_ParamDef* currentPointers[9]{};

    HostWorld* renderInput = nullptr;
    HostWorld* renderOutput = nullptr;
    std::map<const PF_EffectWorld*, PF_PixelFormat> worldFormats;

    std::vector<std::string> log;
    std::map<std::string, int> acquired; // "name version" -> count
    std::map<std::string, int> released;
    std::vector<PrPixelFormat> declaredFormats;
    std::optional<PF_RenderRequest> lastLayerRequest;
    std::vector<A_long> checkins;
    size_t outOfBounds = 0;
    int formattedLength = 0;

    struct Fault {
        PF_Err err;
        int onCall; // 0: every call
    };
    std::map<std::string, Fault> faults;
    std::map<std::string, int> callCounts;
    std::vector<std::string> nullCallbacks;
    std::vector<std::string> removedSuites;
    std::optional<PF_PixelFormat> worldSuiteFormat;
    std::optional<PF_PixelFormat> pixelFormatSuiteFormat;
    std::optional<PF_CheckoutResult> checkoutResult;
};

} // namespace quorallix::emulator
