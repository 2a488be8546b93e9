#include "emulator/PluginLibrary.h"

#include <windows.h>

#include <stdexcept>

namespace quorallix::emulator {

namespace {

constexpr WORD PIPL_ID = 16000;
constexpr WORD PIPL_LANGUAGE = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US); // 1033

} // namespace

PluginLibrary::PluginLibrary(const std::string& path) : file(path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        throw std::runtime_error("cannot load plug-in '" + path + "': error " + std::to_string(GetLastError()));
    handle = module;
    bind();
}

PluginLibrary::~PluginLibrary()
{
    unload();
}

void PluginLibrary::unload()
{
    if (handle)
        FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
}

void* PluginLibrary::symbol(const std::string& name) const
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}

// The "PIPL" resource, ID 16000, U.S. English, as a host finds it.
std::vector<uint8_t> PluginLibrary::readRegistration() const
{
    HMODULE module = static_cast<HMODULE>(handle);
    HRSRC found = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(PIPL_ID), PIPL_LANGUAGE);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        throw std::runtime_error("plug-in '" + file + "' has no registration resource (PIPL 16000)");
    const DWORD size = SizeofResource(module, found);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    return std::vector<uint8_t>(begin, begin + size);
}

const char* PluginLibrary::defaultFileName()
{
    return "Quorallix.aex";
}

} // namespace quorallix::emulator
