// The effect's registration resource: the twelve properties the host reads to
// discover the plug-in, built from host/EffectInfo.h so that the resource and
// what global setup reports cannot drift apart.
#pragma once

#include "resources/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorallix {

// Property keys, in the order the resource carries them.
constexpr uint32_t KEY_KIND = fourCC("kind");
constexpr uint32_t KEY_NAME = fourCC("name");
constexpr uint32_t KEY_CATEGORY = fourCC("catg");
constexpr uint32_t KEY_ENTRY_POINT_WIN64 = fourCC("8664");
constexpr uint32_t KEY_LIST_VERSION = fourCC("ePVR");
constexpr uint32_t KEY_EFFECT_API_VERSION = fourCC("eSVR");
constexpr uint32_t KEY_EFFECT_VERSION = fourCC("eVER");
constexpr uint32_t KEY_INFO_FLAGS = fourCC("eINF");
constexpr uint32_t KEY_OUT_FLAGS = fourCC("eGLO");
constexpr uint32_t KEY_OUT_FLAGS2 = fourCC("eGL2");
constexpr uint32_t KEY_MATCH_NAME = fourCC("eMNA");
constexpr uint32_t KEY_RESERVED_INFO = fourCC("aeFL");

// The plug-in kind: a video effect.
constexpr uint32_t KIND_EFFECT = fourCC("eFKT");

// Versions of the list layout and of the effect API the plug-in is written to.
constexpr uint16_t LIST_VERSION_MAJOR = 2, LIST_VERSION_MINOR = 0;
constexpr uint16_t EFFECT_API_VERSION_MAJOR = 13, EFFECT_API_VERSION_MINOR = 0;

// The values the resource is built from. effectRegistration() gives the
// effect's own, from host/EffectInfo.h; other values exist for tests.
struct RegistrationValues {
    std::string name;
    std::string matchName;
    std::string category;
    std::string entryPoint;
    uint32_t version = 0;
    uint32_t outFlags = 0;
    uint32_t outFlags2 = 0;
};
RegistrationValues effectRegistration();

// The twelve properties, in order.
std::vector<Property> registrationProperties(const RegistrationValues& values);
std::vector<Property> registrationProperties();

// The resource bytes, as embedded in the plug-in.
std::vector<uint8_t> registrationResource(const RegistrationValues& values);
std::vector<uint8_t> registrationResource();

// The data of the first property with the given key, or nothing if the
// resource cannot be read or has no such property.
std::optional<std::vector<uint8_t>> propertyData(const uint8_t* resource, size_t size, uint32_t key);
std::optional<std::vector<uint8_t>> propertyData(const std::vector<uint8_t>& resource, uint32_t key);

// Checks a registration resource against the plug-in that carries it: the
// resource is readable, 'kind' is an effect, '8664' names ENTRY_POINT_NAME,
// and 'eVER', 'eGLO' and 'eGL2' hold the version and flags that global setup
// reports. Returns an empty string if all agree, otherwise one line per
// disagreement naming the property and both values.
std::string checkRegistration(const uint8_t* resource, size_t size, uint32_t version, uint32_t outFlags,
                              uint32_t outFlags2);
std::string checkRegistration(const std::vector<uint8_t>& resource, uint32_t version, uint32_t outFlags,
                              uint32_t outFlags2);

} // namespace quorallix
