#include "emulator/PluginLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace quorallix::emulator {

PluginLibrary::PluginLibrary(const std::string& path) : file(path)
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in '" + path + "': " + (why ? why : "unknown error"));
    }
    entry = reinterpret_cast<PF_EntryPoint>(dlsym(handle, "PluginMain"));
    if (!entry) {
        dlclose(handle);
        throw std::runtime_error("plug-in '" + path + "' has no PluginMain");
    }
}

PluginLibrary::~PluginLibrary()
{
    dlclose(handle);
}

const char* PluginLibrary::defaultFileName()
{
    return "Quorallix.so";
}

} // namespace quorallix::emulator
