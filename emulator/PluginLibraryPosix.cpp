#include "emulator/PluginLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorallix::emulator {

PluginLibrary::PluginLibrary(const std::string& path) : file(path)
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in '" + path + "': " + (why ? why : "unknown error"));
    }
    bind();
}

PluginLibrary::~PluginLibrary()
{
    unload();
}

void PluginLibrary::unload()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

void* PluginLibrary::symbol(const std::string& name) const
{
    return dlsym(handle, name.c_str());
}

std::vector<uint8_t> PluginLibrary::readRegistration() const
{
    const std::filesystem::path pipl = std::filesystem::path(file).replace_extension(".pipl");
    std::ifstream in(pipl, std::ios::binary);
    if (!in)
        throw std::runtime_error("plug-in '" + file + "' has no registration resource: cannot read '" +
                                 pipl.string() + "'");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* PluginLibrary::defaultFileName()
{
    return "Quorallix.so";
}

} // namespace quorallix::emulator
