/*
 * Tests the registration resource: a property list with a 10-byte header (32-bit 1, 16-bit 0,
 * 32-bit count 12) and twelve properties. Each property has a 16-byte heading (vendor, key, ID,
 * length L) followed by its data, padded to a multiple of 4. The tests compare the builder's
 * output with a hand-written byte image and read it back through readPropertyList and
 * propertyData. They also check how a changed name shifts later offsets, and which mismatches
 * checkRegistration reports, one line each.
 */
#include "resources/Registration.h"

#include "host/EffectInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quorallix;

namespace {

using Bytes = std::vector<uint8_t>;

// The whole resource, written out by hand. Each property: vendor "8BIM" and
// its key, both stored reversed, ID 0, L, data and zero padding.
const Bytes EXPECTED = {
    // header: leading word 1, version 0, 12 properties
    1, 0, 0, 0, 0, 0, 12, 0, 0, 0,
    // 10: 'kind', L 4, 'eFKT'
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0,
    'T', 'K', 'F', 'e',
    // 30: 'name', L 12, length-prefixed "Quorallix" + 2 zeros
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 12, 0, 0, 0,
    9, 'Q', 'u', 'o', 'r', 'a', 'l', 'l', 'i', 'x', 0, 0,
    // 58: 'catg', L 8, length-prefixed "Utility", no padding
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 8, 0, 0, 0,
    7, 'U', 't', 'i', 'l', 'i', 't', 'y',
    // 82: '8664', L 12, "PluginMain", terminator, 1 zero
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 12, 0, 0, 0,
    'P', 'l', 'u', 'g', 'i', 'n', 'M', 'a', 'i', 'n', 0, 0,
    // 110: 'ePVR', L 4, 2.0
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0,
    2, 0, 0, 0,
    // 130: 'eSVR', L 4, 13.0
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0,
    13, 0, 0, 0,
    // 150: 'eVER', L 4, 0x00038600
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0,
    0x00, 0x86, 0x03, 0x00,
    // 170: 'eINF', L 2, 16-bit 0, then 2 zeros not counted in L
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0,
    0, 0, 0, 0,
    // 190: 'eGLO', L 4, 0x06000440
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0,
    0x40, 0x04, 0x00, 0x06,
    // 210: 'eGL2', L 4, 0x00001400
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0,
    0x00, 0x14, 0x00, 0x00,
    // 230: 'eMNA', L 12, length-prefixed "Quorallix" + 2 zeros
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 12, 0, 0, 0,
    9, 'Q', 'u', 'o', 'r', 'a', 'l', 'l', 'i', 'x', 0, 0,
    // 258: 'aeFL', L 4, 0
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0,
    0, 0, 0, 0,
};

// Property keys in resource order. Index i of KEYS, OFFSETS and LENGTHS describes the same
// property.
const char* const KEYS[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR",
                            "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"};
// Byte offset of each property's vendor field, each being the previous offset plus 16 plus the
// padded data size, e.g. 30 = 10 + 16 + 4 and 58 = 30 + 16 + 12.
const size_t OFFSETS[] = {10, 30, 58, 82, 110, 130, 150, 170, 190, 210, 230, 258};
// The L field of each property, which for 'eINF' is 2 although 4 data bytes are written.
const uint32_t LENGTHS[] = {4, 12, 8, 12, 4, 4, 4, 2, 4, 4, 12, 4};

// Splits v into four bytes, least significant first, e.g. 0x00038600 gives 00 86 03 00, matching
// the 'eVER' bytes in EXPECTED.
Bytes le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<ReadProperty> readBack(const Bytes& bytes)
{
    // A failed read is recorded as a test failure, not an assertion, so the caller gets an empty
    // list and its size assertion stops the test instead of dereferencing an empty optional.
    auto read = readPropertyList(bytes);
    EXPECT_TRUE(read);
    return read ? *read : std::vector<ReadProperty>{};
}

} // namespace

TEST(RegistrationResource, MatchesTheExpectedBytes)
{
    // 278 is the last offset 258 plus a 16-byte heading plus 4 data bytes.
    ASSERT_EQ(EXPECTED.size(), 278u);
    const Bytes bytes = registrationResource();
    ASSERT_EQ(bytes.size(), 278u);
    // Comparing byte by byte reports the first differing offset, which can be matched against the
    // offset comments in EXPECTED.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(int(bytes[i]), int(EXPECTED[i])) << "first difference at offset " << i;
}

TEST(RegistrationResource, PropertiesKeysLengthsAndOffsets)
{
    const std::vector<Property> table = registrationProperties();
    ASSERT_EQ(table.size(), 12u);
    const auto read = readBack(registrationResource());
    ASSERT_EQ(read.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(KEYS[i]);
        // Both the table and the parsed resource must list the keys in the same fixed order.
        EXPECT_EQ(fourCCText(table[i].key), KEYS[i]);
        EXPECT_EQ(fourCCText(read[i].key), KEYS[i]);
        EXPECT_EQ(read[i].vendor, fourCC("8BIM"));
        EXPECT_EQ(read[i].id, 0u);
        // A wrong offset here means some earlier property's data was padded or sized differently.
        EXPECT_EQ(read[i].offset, OFFSETS[i]);
        EXPECT_EQ(read[i].data.size(), LENGTHS[i]);
        // The reader hands back the data the table was built with.
        EXPECT_EQ(read[i].data, table[i].data);
    }
}

TEST(RegistrationResource, InfoFlagsLengthLeavesOutItsPadding)
{
    const Bytes bytes = registrationResource();
    const size_t at = 170;
    // Offset 170 is where 'eINF' begins; its key sits 4 bytes in, after the vendor, and reads back
    // as the four-character code because it is stored reversed.
    EXPECT_EQ(loadLE32(&bytes[at + 4]), fourCC("eINF"));
    // Bytes 12 to 15 of the heading hold L, which counts only the 16-bit value.
    EXPECT_EQ(loadLE32(&bytes[at + 12]), 2u);
    const size_t dataStart = at + 16;
    EXPECT_EQ(bytes[dataStart], 0);
    EXPECT_EQ(bytes[dataStart + 1], 0);
    EXPECT_EQ(bytes[dataStart + 2], 0);
    EXPECT_EQ(bytes[dataStart + 3], 0);
    // The next property starts 4 bytes after the data start, not 2.
    EXPECT_EQ(loadLE32(&bytes[dataStart + 4]), fourCC("8BIM"));
    // Bytes 8 to 11 after the next heading starts hold its key.
    EXPECT_EQ(loadLE32(&bytes[dataStart + 8]), fourCC("eGLO"));
}

TEST(RegistrationResource, CarriesTheEffectInfoValues)
{
    const Bytes bytes = registrationResource();
    // Byte for byte, little-endian, what global setup reports.
    EXPECT_EQ(propertyData(bytes, fourCC("eVER")), le32(EFFECT_VERSION));
    EXPECT_EQ(propertyData(bytes, fourCC("eGLO")), le32(EFFECT_OUT_FLAGS));
    EXPECT_EQ(propertyData(bytes, fourCC("eGL2")), le32(EFFECT_OUT_FLAGS2));

    // Decodes a length-prefixed string, requiring the data to be longer than its prefix byte so
    // the text fits, e.g. 12 bytes for prefix 9. Absent or short data yields "<bad>", which fails
    // the comparison visibly.
    const auto pascal = [](const std::optional<Bytes>& d) {
        return d && !d->empty() && d->size() > (*d)[0] ? std::string(d->begin() + 1, d->begin() + 1 + (*d)[0])
                                                       : std::string("<bad>");
    };
    EXPECT_EQ(pascal(propertyData(bytes, fourCC("name"))), EFFECT_NAME);
    EXPECT_EQ(pascal(propertyData(bytes, fourCC("eMNA"))), EFFECT_MATCH_NAME);
    EXPECT_EQ(pascal(propertyData(bytes, fourCC("catg"))), EFFECT_CATEGORY);
    const auto entry = propertyData(bytes, fourCC("8664"));
    ASSERT_TRUE(entry);
    // EXPECT_STREQ stops at the zero terminator, so the padding byte after it is ignored.
    EXPECT_STREQ(reinterpret_cast<const char*>(entry->data()), ENTRY_POINT_NAME);

    EXPECT_FALSE(propertyData(bytes, fourCC("none")));
    // Although 'kind' lies wholly within the first 100 bytes, a cut-off list yields no property at
    // all.
    EXPECT_FALSE(propertyData(Bytes(bytes.begin(), bytes.begin() + 100), fourCC("kind")));
}

TEST(RegistrationResource, NameChangeMovesOnlyLaterOffsets)
{
    // Names of each length from empty to 13 characters; "Quorallix" is 9.
    const std::string letters = "ABCDEFGHIJKLM";
    for (size_t n = 0; n <= letters.size(); ++n) {
        const std::string name = letters.substr(0, n);
        SCOPED_TRACE(name);
        // Prefix byte plus n characters, rounded up to a multiple of 4, e.g. n = 9 gives 12, n = 0
        // gives 4 and n = 13 gives 16.
        const uint32_t length = uint32_t((1 + n + 3) / 4 * 4);
        // Ranges from -8 to +4 and is 0 for 9-character names.
        const long delta = long(length) - 12;

        // The display name alone: property 2 changes, everything after it moves.
        RegistrationValues values = effectRegistration();
        values.name = name;
        auto read = readBack(registrationResource(values));
        ASSERT_EQ(read.size(), 12u);
        // Read from the unchanged resource to show that every other property's data stays the
        // same.
        const auto original = readBack(registrationResource());
        for (size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(KEYS[i]);
            // 'kind' and 'name' start before the changed data and keep their offsets.
            EXPECT_EQ(long(read[i].offset), long(OFFSETS[i]) + (i >= 2 ? delta : 0));
            EXPECT_EQ(read[i].data.size(), i == 1 ? length : LENGTHS[i]);
            if (i != 1) {
                EXPECT_EQ(read[i].data, original[i].data);
            }
        }
        // The padded zeros are counted in L here, so the test also expects lengthPrefixedString to
        // return the rounded-up size.
        EXPECT_EQ(read[1].data, lengthPrefixedString(name));

        // Both names, as when EFFECT_NAME and EFFECT_MATCH_NAME change together.
        values.matchName = name;
        const Bytes bytes = registrationResource(values);
        // Each of the two changed strings adds delta bytes.
        EXPECT_EQ(long(bytes.size()), 278 + 2 * delta);
        read = readBack(bytes);
        ASSERT_EQ(read.size(), 12u);
        EXPECT_EQ(read[10].data, lengthPrefixedString(name));
        // Only the display name lies before 'eMNA', so it moves by one delta; 'aeFL' after both
        // moves by two.
        EXPECT_EQ(long(read[10].offset), 230 + delta);
        EXPECT_EQ(long(read[11].offset), 258 + 2 * delta);
        EXPECT_EQ(read[11].data, original[11].data);
    }
}

TEST(CheckRegistration, AcceptsTheEffectsOwnValues)
{
    // An empty string means no mismatch was found.
    EXPECT_EQ(checkRegistration(registrationResource(), EFFECT_VERSION, EFFECT_OUT_FLAGS, EFFECT_OUT_FLAGS2), "");
}

TEST(CheckRegistration, NamesEachMismatchAndBothValues)
{
    const Bytes good = registrationResource();
    struct Case {
        const char* what;
        uint32_t version, outFlags, outFlags2;
        std::vector<std::string> mentions;
    };
    // Each case changes one expected value and lists what the message must contain: the key in
    // quotes, the resource's value and the expected value, both as 8 hex digits.
    const Case cases[] = {
        {"version", 0x00038601, EFFECT_OUT_FLAGS, EFFECT_OUT_FLAGS2, {"'eVER'", "0x00038600", "0x00038601"}},
        {"out flags", EFFECT_VERSION, 0x06000040, EFFECT_OUT_FLAGS2, {"'eGLO'", "0x06000440", "0x06000040"}},
        {"out flags 2", EFFECT_VERSION, EFFECT_OUT_FLAGS, 0x00000400, {"'eGL2'", "0x00001400", "0x00000400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = checkRegistration(good, c.version, c.outFlags, c.outFlags2);
        for (const std::string& m : c.mentions)
            EXPECT_NE(error.find(m), std::string::npos) << error;
        // A single mismatch must produce a message with no line break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << "only one mismatch: " << error;
    }

    // Several at once: one line each.
    const std::string all = checkRegistration(good, 0, 0, 0);
    EXPECT_NE(all.find("'eVER'"), std::string::npos) << all;
    EXPECT_NE(all.find("'eGLO'"), std::string::npos) << all;
    EXPECT_NE(all.find("'eGL2'"), std::string::npos) << all;
    // Three mismatches are joined by two line breaks, so there is no trailing newline.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
}

TEST(CheckRegistration, RejectsAWrongResource)
{
    const auto check = [](const Bytes& bytes) {
        return checkRegistration(bytes, EFFECT_VERSION, EFFECT_OUT_FLAGS, EFFECT_OUT_FLAGS2);
    };
    // Builds a resource from an edited copy of the property table, so a single property can be
    // made invalid while everything else stays well formed.
    const auto withTable = [](auto edit) {
        std::vector<Property> table = registrationProperties();
        edit(table);
        return writePropertyList(table);
    };
    // Replaces every property with the given key.
    const auto replace = [](uint32_t key, Property p) {
        return [key, p](std::vector<Property>& table) {
            for (Property& q : table)
                if (q.key == key)
                    q = p;
        };
    };
    const auto remove = [](uint32_t key) {
        return [key](std::vector<Property>& table) {
            table.erase(std::remove_if(table.begin(), table.end(), [key](const Property& p) { return p.key == key; }),
                        table.end());
        };
    };
    Bytes wrongVendor = registrationResource();
    // Offset 150 is the first byte of 'eVER''s reversed vendor "MIB8"; changing it to 'X' makes
    // the vendor read as '8BIX'.
    wrongVendor[150] = 'X'; // 'eVER' with vendor '8BIX', stored "XIB8"

    RegistrationValues otherEntry = effectRegistration();
    otherEntry.entryPoint = "EffectMain";

    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> mentions;
    };
    // The cases cover unreadable lists, wrong or missing data, a wrong size and a wrong vendor.
    // Each names what the message must contain: for a wrong value, both the found and the expected
    // value.
    const Case cases[] = {
        {"truncated", Bytes(EXPECTED.begin(), EXPECTED.end() - 1), {"not a readable property list"}},
        {"empty", Bytes{}, {"not a readable property list"}},
        {"other entry point", registrationResource(otherEntry), {"'8664'", "\"EffectMain\"", "\"PluginMain\""}},
        {"entry point not terminated",
         withTable(replace(fourCC("8664"), {fourCC("8664"), {'P', 'l', 'u', 'g', 'i', 'n', 'M', 'a', 'i', 'n', 'X', 'Y'}})),
         {"'8664'", "not zero-terminated"}},
        {"entry point missing", withTable(remove(fourCC("8664"))), {"'8664'", "missing"}},
        {"out flags 2 missing", withTable(remove(fourCC("eGL2"))), {"'eGL2'", "missing"}},
        {"version of 2 bytes", withTable(replace(fourCC("eVER"), {fourCC("eVER"), {0, 0x86}, Padding::Uncounted})),
         {"'eVER'", "2 bytes"}},
        {"not an effect", withTable(replace(fourCC("kind"), {fourCC("kind"), int32Data(fourCC("eFKX"))})),
         {"'kind'", "'eFKX'", "'eFKT'"}},
        {"other vendor", wrongVendor, {"'eVER'", "vendor '8BIX'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = check(c.bytes);
        // Any non-empty message counts as a rejection; the mentions pin down which check fired.
        EXPECT_FALSE(error.empty());
        for (const std::string& m : c.mentions)
            EXPECT_NE(error.find(m), std::string::npos) << error;
    }
}
