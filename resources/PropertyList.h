// The host's property-list resource: a 10-byte header followed by a counted
// run of properties, each a 16-byte header (vendor, key, ID, data length L)
// and L bytes of data padded with zeros to a multiple of 4. All integers are
// little-endian. The writer builds the bytes from a table; the reader walks
// them the way the host does, and is safe on malformed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorallix {

// A four-character code: the first character is the most significant byte of
// the 32-bit value. Stored little-endian, so 'kind' is the bytes "dnik".
constexpr uint32_t fourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The four characters of a code, for messages ("kind").
std::string fourCCText(uint32_t code);

// Every property carries this vendor code.
constexpr uint32_t PROPERTY_VENDOR = fourCC("8BIM");

// Header: a 16-bit leading word, the 32-bit list version and the 32-bit count.
constexpr uint16_t PROPERTY_LIST_LEADING_WORD = 1;
constexpr uint32_t PROPERTY_LIST_VERSION = 0;
constexpr size_t PROPERTY_LIST_HEADER_SIZE = 10;
// Vendor, key, ID and data length.
constexpr size_t PROPERTY_HEADER_SIZE = 16;

constexpr size_t roundUpTo4(size_t n) { return (n + 3) & ~size_t(3); }

// How a property's data relates to its length field L. Either way the data is
// followed by zeros up to a multiple of 4 and the next property starts there.
enum class Padding {
    Counted,   // L includes the padding (strings, whole 32-bit values)
    Uncounted, // L is the data length alone; the padding follows it (16-bit info flags)
};

struct Property {
    uint32_t key = 0;
    std::vector<uint8_t> data;
    Padding padding = Padding::Counted;
};

// Header, then each property in order: vendor, key, ID 0, L, data, zero padding.
std::vector<uint8_t> writePropertyList(const std::vector<Property>& properties);

// The number of bytes writePropertyList gives a property, header included.
size_t propertySize(const Property& property);

// One property as the reader found it: `data` holds the L bytes the length
// field announces (for Padding::Counted properties, their padding too), and
// `offset` is where the property's 16-byte header starts in the buffer.
struct ReadProperty {
    uint32_t vendor = 0;
    uint32_t key = 0;
    uint32_t id = 0;
    std::vector<uint8_t> data;
    size_t offset = 0;
};

// Reads the header and the counted properties, advancing past each by
// 16 + L rounded up to a multiple of 4. Returns nothing if the buffer is too
// short for the header, the leading word or version is not the one written
// here, the count is negative or larger than the buffer could hold, or a
// property's header, data or padding runs past the end. Bytes after the last
// counted property are ignored, as the host ignores them.
std::optional<std::vector<ReadProperty>> readPropertyList(const uint8_t* bytes, size_t size);
inline std::optional<std::vector<ReadProperty>> readPropertyList(const std::vector<uint8_t>& bytes)
{
    return readPropertyList(bytes.data(), bytes.size());
}

// The first property with the given key, or null.
const ReadProperty* findProperty(const std::vector<ReadProperty>& properties, uint32_t key);

// Data builders.

// One length byte n, n characters, zeros up to a multiple of 4: (1 + n)
// rounded up. Throws std::length_error for more than 255 characters.
std::vector<uint8_t> lengthPrefixedString(std::string_view s);
// The characters, a zero byte, zeros up to a multiple of 4: (n + 1) rounded up.
std::vector<uint8_t> zeroTerminatedString(std::string_view s);
std::vector<uint8_t> int16Data(uint16_t value);
std::vector<uint8_t> int32Data(uint32_t value);
// Two 16-bit values, major first: the form of the list and effect versions.
std::vector<uint8_t> versionPairData(uint16_t major, uint16_t minor);

// Little-endian reads from a buffer the caller has checked is long enough.
uint16_t loadLE16(const uint8_t* p);
uint32_t loadLE32(const uint8_t* p);

} // namespace quorallix
