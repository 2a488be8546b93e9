#include "resources/Registration.h"

#include "host/EffectInfo.h"

#include <cstdio>

namespace quorallix {

RegistrationValues effectRegistration()
{
    RegistrationValues v;
    v.name = EFFECT_NAME;
    v.matchName = EFFECT_MATCH_NAME;
    v.category = EFFECT_CATEGORY;
    v.entryPoint = ENTRY_POINT_NAME;
    v.version = EFFECT_VERSION;
    v.outFlags = EFFECT_OUT_FLAGS;
    v.outFlags2 = EFFECT_OUT_FLAGS2;
    return v;
}

std::vector<Property> registrationProperties(const RegistrationValues& v)
{
    return {
        {KEY_KIND, int32Data(KIND_EFFECT), Padding::Counted},
        {KEY_NAME, lengthPrefixedString(v.name), Padding::Counted},
        {KEY_CATEGORY, lengthPrefixedString(v.category), Padding::Counted},
        {KEY_ENTRY_POINT_WIN64, zeroTerminatedString(v.entryPoint), Padding::Counted},
        {KEY_LIST_VERSION, versionPairData(LIST_VERSION_MAJOR, LIST_VERSION_MINOR), Padding::Counted},
        {KEY_EFFECT_API_VERSION, versionPairData(EFFECT_API_VERSION_MAJOR, EFFECT_API_VERSION_MINOR),
         Padding::Counted},
        {KEY_EFFECT_VERSION, int32Data(v.version), Padding::Counted},
        // The one 16-bit property: its length is 2 and the padding follows it.
        {KEY_INFO_FLAGS, int16Data(0), Padding::Uncounted},
        {KEY_OUT_FLAGS, int32Data(v.outFlags), Padding::Counted},
        {KEY_OUT_FLAGS2, int32Data(v.outFlags2), Padding::Counted},
        {KEY_MATCH_NAME, lengthPrefixedString(v.matchName), Padding::Counted},
        {KEY_RESERVED_INFO, int32Data(0), Padding::Counted},
    };
}

std::vector<Property> registrationProperties()
{
    return registrationProperties(effectRegistration());
}

std::vector<uint8_t> registrationResource(const RegistrationValues& values)
{
    return writePropertyList(registrationProperties(values));
}

std::vector<uint8_t> registrationResource()
{
    return registrationResource(effectRegistration());
}

std::optional<std::vector<uint8_t>> propertyData(const uint8_t* resource, size_t size, uint32_t key)
{
    const auto properties = readPropertyList(resource, size);
    if (!properties)
        return std::nullopt;
    const ReadProperty* p = findProperty(*properties, key);
    if (p == nullptr)
        return std::nullopt;
    return p->data;
}

std::optional<std::vector<uint8_t>> propertyData(const std::vector<uint8_t>& resource, uint32_t key)
{
    return propertyData(resource.data(), resource.size(), key);
}

namespace {

std::string hex32(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

std::string quoted(uint32_t key)
{
    return "'" + fourCCText(key) + "'";
}

class Checker {
public:
    explicit Checker(const std::vector<ReadProperty>& properties) : properties(properties) {}

    // The property, if present with the common vendor; otherwise notes why not.
    const ReadProperty* find(uint32_t key, const char* what)
    {
        const ReadProperty* p = findProperty(properties, key);
        if (p == nullptr) {
            fail(quoted(key) + " (" + what + ") is missing from the registration resource");
            return nullptr;
        }
        if (p->vendor != PROPERTY_VENDOR) {
            fail(quoted(key) + " (" + what + ") has vendor " + quoted(p->vendor) + ", not " +
                 quoted(PROPERTY_VENDOR));
            return nullptr;
        }
        return p;
    }

    void expect32(uint32_t key, const char* what, uint32_t reported)
    {
        const ReadProperty* p = find(key, what);
        if (p == nullptr)
            return;
        if (p->data.size() != 4) {
            fail(quoted(key) + " (" + what + ") holds " + std::to_string(p->data.size()) +
                 " bytes, not a 32-bit value");
            return;
        }
        const uint32_t stored = loadLE32(p->data.data());
        if (stored != reported)
            fail(quoted(key) + " (" + what + ") is " + hex32(stored) +
                 " in the registration resource but global setup reports " + hex32(reported));
    }

    void fail(const std::string& message)
    {
        if (!errors.empty())
            errors += '\n';
        errors += message;
    }

    std::string errors;

private:
    const std::vector<ReadProperty>& properties;
};

} // namespace

std::string checkRegistration(const uint8_t* resource, size_t size, uint32_t version, uint32_t outFlags,
                              uint32_t outFlags2)
{
    const auto properties = readPropertyList(resource, size);
    if (!properties)
        return "the registration resource (" + std::to_string(size) +
               " bytes) is not a readable property list: truncated, or a bad header, count or length";

    Checker check(*properties);

    if (const ReadProperty* kind = check.find(KEY_KIND, "plug-in kind")) {
        if (kind->data.size() != 4)
            check.fail("'kind' (plug-in kind) holds " + std::to_string(kind->data.size()) +
                       " bytes, not a four-character code");
        else if (loadLE32(kind->data.data()) != KIND_EFFECT)
            check.fail("'kind' (plug-in kind) is " + quoted(loadLE32(kind->data.data())) + ", not " +
                       quoted(KIND_EFFECT));
    }

    if (const ReadProperty* entry = check.find(KEY_ENTRY_POINT_WIN64, "64-bit Windows entry point")) {
        const auto& d = entry->data;
        size_t end = 0;
        while (end < d.size() && d[end] != 0)
            ++end;
        if (end == d.size())
            check.fail("'8664' (64-bit Windows entry point) is not zero-terminated");
        else {
            const std::string stored(d.begin(), d.begin() + std::ptrdiff_t(end));
            if (stored != ENTRY_POINT_NAME)
                check.fail("'8664' (64-bit Windows entry point) is \"" + stored +
                           "\" in the registration resource but the plug-in exports \"" +
                           ENTRY_POINT_NAME + "\"");
        }
    }

    check.expect32(KEY_EFFECT_VERSION, "effect version", version);
    check.expect32(KEY_OUT_FLAGS, "global out flags", outFlags);
    check.expect32(KEY_OUT_FLAGS2, "global out flags 2", outFlags2);
    return check.errors;
}

std::string checkRegistration(const std::vector<uint8_t>& resource, uint32_t version, uint32_t outFlags,
                              uint32_t outFlags2)
{
    return checkRegistration(resource.data(), resource.size(), version, outFlags, outFlags2);
}

} // namespace quorallix
