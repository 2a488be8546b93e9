#include "resources/PropertyList.h"

#include <stdexcept>

namespace quorallix {

namespace {

void appendLE16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void appendLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(v >> shift));
}

void padTo4(std::vector<uint8_t>& out)
{
    out.resize(roundUpTo4(out.size()), 0);
}

uint32_t lengthField(const Property& p)
{
    const size_t length = p.padding == Padding::Counted ? roundUpTo4(p.data.size()) : p.data.size();
    if (length > UINT32_MAX)
        throw std::length_error("property data too long for a 32-bit length");
    return uint32_t(length);
}

} // namespace

std::string fourCCText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint8_t(code >> (24 - 8 * i)));
    return s;
}

uint16_t loadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t loadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

size_t propertySize(const Property& property)
{
    return PROPERTY_HEADER_SIZE + roundUpTo4(property.data.size());
}

std::vector<uint8_t> writePropertyList(const std::vector<Property>& properties)
{
    if (properties.size() > size_t(INT32_MAX))
        throw std::length_error("too many properties");

    std::vector<uint8_t> out;
    size_t total = PROPERTY_LIST_HEADER_SIZE;
    for (const Property& p : properties)
        total += propertySize(p);
    out.reserve(total);

    appendLE16(out, PROPERTY_LIST_LEADING_WORD);
    appendLE32(out, PROPERTY_LIST_VERSION);
    appendLE32(out, uint32_t(properties.size()));

    for (const Property& p : properties) {
        const uint32_t length = lengthField(p);
        appendLE32(out, PROPERTY_VENDOR);
        appendLE32(out, p.key);
        appendLE32(out, 0); // ID
        appendLE32(out, length);
        out.insert(out.end(), p.data.begin(), p.data.end());
        // Padding is relative to the data, not to the start of the list: the
        // first property starts at offset 10, so properties are not 4-aligned.
        out.resize(out.size() + (roundUpTo4(p.data.size()) - p.data.size()), 0);
    }
    return out;
}

std::optional<std::vector<ReadProperty>> readPropertyList(const uint8_t* bytes, size_t size)
{
    if (bytes == nullptr || size < PROPERTY_LIST_HEADER_SIZE)
        return std::nullopt;
    if (loadLE16(bytes) != PROPERTY_LIST_LEADING_WORD || loadLE32(bytes + 2) != PROPERTY_LIST_VERSION)
        return std::nullopt;

    const int32_t count = int32_t(loadLE32(bytes + 6));
    // Each property needs at least its 16-byte header; a count the buffer
    // cannot hold is rejected before anything is reserved for it.
    if (count < 0 || size_t(count) > (size - PROPERTY_LIST_HEADER_SIZE) / PROPERTY_HEADER_SIZE)
        return std::nullopt;

    std::vector<ReadProperty> properties;
    properties.reserve(size_t(count));
    size_t pos = PROPERTY_LIST_HEADER_SIZE;
    for (int32_t i = 0; i < count; ++i) {
        // Every comparison is against what remains, so nothing can overflow.
        if (size - pos < PROPERTY_HEADER_SIZE)
            return std::nullopt;
        ReadProperty p;
        p.offset = pos;
        p.vendor = loadLE32(bytes + pos);
        p.key = loadLE32(bytes + pos + 4);
        p.id = loadLE32(bytes + pos + 8);
        const uint32_t length = loadLE32(bytes + pos + 12);
        pos += PROPERTY_HEADER_SIZE;

        const size_t remaining = size - pos;
        if (length > remaining)
            return std::nullopt;
        const size_t padding = (4 - length % 4) % 4;
        if (padding > remaining - length)
            return std::nullopt;
        p.data.assign(bytes + pos, bytes + pos + length);
        pos += length + padding;
        properties.push_back(std::move(p));
    }
    return properties;
}

const ReadProperty* findProperty(const std::vector<ReadProperty>& properties, uint32_t key)
{
    for (const ReadProperty& p : properties)
        if (p.key == key)
            return &p;
    return nullptr;
}

std::vector<uint8_t> lengthPrefixedString(std::string_view s)
{
    if (s.size() > 255)
        throw std::length_error("a length-prefixed string holds at most 255 characters");
    std::vector<uint8_t> out;
    out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    padTo4(out);
    return out;
}

std::vector<uint8_t> zeroTerminatedString(std::string_view s)
{
    std::vector<uint8_t> out(s.begin(), s.end());
    out.push_back(0);
    padTo4(out);
    return out;
}

std::vector<uint8_t> int16Data(uint16_t value)
{
    std::vector<uint8_t> out;
    appendLE16(out, value);
    return out;
}

std::vector<uint8_t> int32Data(uint32_t value)
{
    std::vector<uint8_t> out;
    appendLE32(out, value);
    return out;
}

std::vector<uint8_t> versionPairData(uint16_t major, uint16_t minor)
{
    std::vector<uint8_t> out;
    appendLE16(out, major);
    appendLE16(out, minor);
    return out;
}

} // namespace quorallix
