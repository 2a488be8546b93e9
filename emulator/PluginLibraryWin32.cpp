#include "emulator/PluginLibrary.h"

#include <windows.h>

#include <stdexcept>

namespace quorallix::emulator {

PluginLibrary::PluginLibrary(const std::string& path) : file(path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        throw std::runtime_error("cannot load plug-in '" + path + "': error " + std::to_string(GetLastError()));
    handle = module;
    entry = reinterpret_cast<PF_EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "PluginMain")));
    if (!entry) {
        FreeLibrary(module);
        throw std::runtime_error("plug-in '" + path + "' has no PluginMain");
    }
}

PluginLibrary::~PluginLibrary()
{
    FreeLibrary(static_cast<HMODULE>(handle));
}

const char* PluginLibrary::defaultFileName()
{
    return "Quorallix.aex";
}

} // namespace quorallix::emulator
