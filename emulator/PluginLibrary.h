// Loads a plug-in library at run time as a host does: reads its registration
// resource, and finds the entry point the resource names. One small source
// file per platform's loader.
#pragma once

#include "host/HostApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorallix::emulator {

class PluginLibrary {
public:
    // Throws std::runtime_error naming the file when it cannot be loaded, has
    // no readable registration resource, or lacks the entry point it names.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PF_EntryPoint entryPoint() const { return entry; }
    const std::string& path() const { return file; }
    // The registration resource: on Windows the library's "PIPL" resource, on
    // other systems the .pipl file the build places beside the library.
    const std::vector<uint8_t>& registration() const { return resource; }

    // The file name a platform gives the plug-in ("Quorallix.so", "Quorallix.aex").
    static const char* defaultFileName();

private:
    // Reads the resource and resolves the entry point it names; unloads and
    // throws on failure.
    void bind();
    void* symbol(const std::string& name) const;
    std::vector<uint8_t> readRegistration() const;
    void unload();

    std::string file;
    std::vector<uint8_t> resource;
    void* handle = nullptr;
    PF_EntryPoint entry = nullptr;
};

} // namespace quorallix::emulator
