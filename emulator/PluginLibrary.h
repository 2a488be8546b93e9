// Loads a plug-in library at run time and finds its entry point by name, as
// a host does. One small class per platform's loader.
#pragma once

#include "host/HostApi.h"

#include <string>

namespace quorallix::emulator {

class PluginLibrary {
public:
    // Throws std::runtime_error naming the file when it cannot be loaded or
    // has no PluginMain.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PF_EntryPoint entryPoint() const { return entry; }
    const std::string& path() const { return file; }

    // The file name a platform gives the plug-in ("Quorallix.so", "Quorallix.aex").
    static const char* defaultFileName();

private:
    std::string file;
    void* handle = nullptr;
    PF_EntryPoint entry = nullptr;
};

} // namespace quorallix::emulator
