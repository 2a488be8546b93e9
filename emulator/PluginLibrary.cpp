#include "emulator/PluginLibrary.h"

#include "resources/Registration.h"

#include <algorithm>
#include <stdexcept>

namespace quorallix::emulator {

void PluginLibrary::bind()
{
    try {
        resource = readRegistration();
        const auto properties = readPropertyList(resource);
        if (!properties)
            throw std::runtime_error("plug-in '" + file + "' has an unreadable registration resource");
        const ReadProperty* kind = findProperty(*properties, KEY_KIND);
        if (!kind || kind->data.size() != 4 || loadLE32(kind->data.data()) != KIND_EFFECT)
            throw std::runtime_error("plug-in '" + file + "' is not registered as an effect");
        const ReadProperty* entryName = findProperty(*properties, KEY_ENTRY_POINT_WIN64);
        if (!entryName || entryName->data.empty())
            throw std::runtime_error("plug-in '" + file + "' registers no entry point");
        // A zero-terminated name, padded with more zeros.
        const auto end = std::find(entryName->data.begin(), entryName->data.end(), uint8_t(0));
        const std::string name(entryName->data.begin(), end);
        entry = reinterpret_cast<PF_EntryPoint>(symbol(name));
        if (!entry)
            throw std::runtime_error("plug-in '" + file + "' has no " + name);
    } catch (...) {
        unload();
        throw;
    }
}

} // namespace quorallix::emulator
