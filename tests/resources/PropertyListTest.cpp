#include "resources/PropertyList.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quorallix;

namespace {

using Bytes = std::vector<uint8_t>;

// A heap block of exactly the given bytes, so that a read one past the end is
// a heap overflow the address sanitizer reports.
struct ExactBuffer {
    explicit ExactBuffer(const Bytes& bytes, size_t size)
        : data(new uint8_t[size == 0 ? 1 : size]), size(size)
    {
        std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(size), data.get());
    }
    std::unique_ptr<uint8_t[]> data;
    size_t size;
};

void storeLE32(Bytes& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Three properties covering both padding rules and unaligned data.
std::vector<Property> mixedList()
{
    return {
        {fourCC("abcd"), {1, 2, 3, 4, 5}, Padding::Counted},
        {fourCC("efgh"), {6, 7}, Padding::Uncounted},
        {fourCC("ijkl"), {8, 9, 10, 11}, Padding::Counted},
    };
}

} // namespace

TEST(FourCC, FirstCharacterIsMostSignificantAndStoredLast)
{
    static_assert(fourCC("kind") == 0x6B696E64u, "'k' in the top byte");
    EXPECT_EQ(int32Data(fourCC("kind")), (Bytes{'d', 'n', 'i', 'k'}));
    EXPECT_EQ(int32Data(fourCC("8BIM")), (Bytes{'M', 'I', 'B', '8'}));
    EXPECT_EQ(int32Data(fourCC("eFKT")), (Bytes{'T', 'K', 'F', 'e'}));
    EXPECT_EQ(fourCCText(fourCC("eGL2")), "eGL2");
    EXPECT_EQ(fourCCText(fourCC("8664")), "8664");
}

TEST(DataBuilders, IntegersAreLittleEndian)
{
    EXPECT_EQ(int16Data(0x1234), (Bytes{0x34, 0x12}));
    EXPECT_EQ(int32Data(0x06000440), (Bytes{0x40, 0x04, 0x00, 0x06}));
    EXPECT_EQ(versionPairData(13, 0), (Bytes{13, 0, 0, 0}));
    EXPECT_EQ(versionPairData(0x0102, 0x0304), (Bytes{0x02, 0x01, 0x04, 0x03}));
    EXPECT_EQ(loadLE16(Bytes{0x34, 0x12}.data()), 0x1234);
    EXPECT_EQ(loadLE32(Bytes{0x40, 0x04, 0x00, 0x86}.data()), 0x86000440u);
}

TEST(DataBuilders, LengthPrefixedStringLengthsAndPadding)
{
    // (1 + n) rounded up to a multiple of 4.
    const size_t expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16};
    const std::string letters = "ABCDEFGHIJKLM";
    for (size_t n = 0; n <= 13; ++n) {
        SCOPED_TRACE(n);
        const Bytes d = lengthPrefixedString(letters.substr(0, n));
        ASSERT_EQ(d.size(), expected[n]);
        EXPECT_EQ(d[0], n);
        EXPECT_EQ(std::string(d.begin() + 1, d.begin() + 1 + std::ptrdiff_t(n)), letters.substr(0, n));
        for (size_t i = 1 + n; i < d.size(); ++i)
            EXPECT_EQ(d[i], 0) << "padding byte " << i;
    }
    EXPECT_EQ(lengthPrefixedString("Utility"), (Bytes{7, 'U', 't', 'i', 'l', 'i', 't', 'y'}));
    EXPECT_EQ(lengthPrefixedString(std::string(255, 'x')).size(), 256u);
    EXPECT_THROW(lengthPrefixedString(std::string(256, 'x')), std::length_error);
}

TEST(DataBuilders, ZeroTerminatedStringLengthsAndPadding)
{
    // (n + 1) rounded up to a multiple of 4: there is always at least one zero.
    const size_t expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
    const std::string letters = "ABCDEFGHIJKL";
    for (size_t n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const Bytes d = zeroTerminatedString(letters.substr(0, n));
        ASSERT_EQ(d.size(), expected[n]);
        EXPECT_EQ(std::string(d.begin(), d.begin() + std::ptrdiff_t(n)), letters.substr(0, n));
        for (size_t i = n; i < d.size(); ++i)
            EXPECT_EQ(d[i], 0) << "byte " << i;
    }
    EXPECT_EQ(zeroTerminatedString("PluginMain"),
              (Bytes{'P', 'l', 'u', 'g', 'i', 'n', 'M', 'a', 'i', 'n', 0, 0}));
}

TEST(WritePropertyList, EmptyListIsTheHeaderAlone)
{
    EXPECT_EQ(writePropertyList({}), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(WritePropertyList, LengthFieldAndPaddingForEachRule)
{
    // One property of n data bytes, then a marker property to show where the
    // next one starts: always at 10 + 16 + n rounded up, whatever L says.
    for (Padding rule : {Padding::Counted, Padding::Uncounted}) {
        for (size_t n = 0; n <= 9; ++n) {
            SCOPED_TRACE(testing::Message() << (rule == Padding::Counted ? "counted" : "uncounted") << " n=" << n);
            Bytes data(n);
            for (size_t i = 0; i < n; ++i)
                data[i] = uint8_t(0xA0 + i);
            const Bytes out =
                writePropertyList({{fourCC("test"), data, rule}, {fourCC("next"), {}, Padding::Counted}});

            const size_t padded = (n + 3) / 4 * 4;
            ASSERT_EQ(out.size(), 10 + 16 + padded + 16);
            EXPECT_EQ(loadLE32(&out[6]), 2u);
            EXPECT_EQ(loadLE32(&out[10]), fourCC("8BIM"));
            EXPECT_EQ(loadLE32(&out[14]), fourCC("test"));
            EXPECT_EQ(loadLE32(&out[18]), 0u);
            EXPECT_EQ(loadLE32(&out[22]), rule == Padding::Counted ? padded : n);
            EXPECT_EQ(Bytes(out.begin() + 26, out.begin() + 26 + std::ptrdiff_t(n)), data);
            for (size_t i = 26 + n; i < 26 + padded; ++i)
                EXPECT_EQ(out[i], 0) << "padding byte " << i;
            EXPECT_EQ(loadLE32(&out[26 + padded + 4]), fourCC("next"));
            EXPECT_EQ(propertySize({fourCC("test"), data, rule}), 16 + padded);
        }
    }
}

TEST(ReadPropertyList, WalksTheWritersBytesBack)
{
    const std::vector<Property> list = mixedList();
    const Bytes bytes = writePropertyList(list);
    ASSERT_EQ(bytes.size(), 10u + 24 + 20 + 20);

    const auto read = readPropertyList(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3u);
    const size_t offsets[] = {10, 34, 54};
    // Counted data comes back with its padding, as L includes it.
    const Bytes data[] = {{1, 2, 3, 4, 5, 0, 0, 0}, {6, 7}, {8, 9, 10, 11}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*read)[i].vendor, fourCC("8BIM"));
        EXPECT_EQ((*read)[i].key, list[i].key);
        EXPECT_EQ((*read)[i].id, 0u);
        EXPECT_EQ((*read)[i].offset, offsets[i]);
        EXPECT_EQ((*read)[i].data, data[i]);
    }
    ASSERT_NE(findProperty(*read, fourCC("efgh")), nullptr);
    EXPECT_EQ(findProperty(*read, fourCC("efgh"))->offset, 34u);
    EXPECT_EQ(findProperty(*read, fourCC("none")), nullptr);
}

TEST(ReadPropertyList, IgnoresBytesAfterTheCountedProperties)
{
    Bytes bytes = writePropertyList(mixedList());
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const auto read = readPropertyList(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 3u);
}

TEST(ReadPropertyList, RejectsEveryTruncation)
{
    // The last property has uncounted padding, so the final two cuts remove
    // padding only; the reader still treats the list as truncated.
    std::vector<Property> list = mixedList();
    std::swap(list[1], list[2]);
    const Bytes bytes = writePropertyList(list);
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const ExactBuffer buffer(bytes, size);
        EXPECT_FALSE(readPropertyList(buffer.data.get(), buffer.size));
    }
    const ExactBuffer whole(bytes, bytes.size());
    EXPECT_TRUE(readPropertyList(whole.data.get(), whole.size));
    EXPECT_FALSE(readPropertyList(nullptr, 0));
    EXPECT_FALSE(readPropertyList(nullptr, 100));
}

TEST(ReadPropertyList, RejectsMalformedHeadersAndLengths)
{
    const Bytes good = writePropertyList(mixedList());
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool word16 = false;
    };
    const Case cases[] = {
        {"leading word 0", 0, 0, true},
        {"leading word 2", 0, 2, true},
        {"list version 1", 2, 1},
        {"count one more than present", 6, 4},
        {"count negative", 6, 0xFFFFFFFFu},
        {"count absurd", 6, 0x7FFFFFFFu},
        {"first L past the end", 22, 1000},
        {"first L all ones", 22, 0xFFFFFFFFu},
        {"first L so large it wraps when padded", 22, 0xFFFFFFFDu},
        {"last L one past the end", 54 + 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (c.word16) {
            bad[c.at] = uint8_t(c.value);
            bad[c.at + 1] = uint8_t(c.value >> 8);
        } else {
            storeLE32(bad, c.at, c.value);
        }
        const ExactBuffer buffer(bad, bad.size());
        EXPECT_FALSE(readPropertyList(buffer.data.get(), buffer.size));
    }
}

TEST(ReadPropertyList, ShorterLengthIsReadAsTheHostReadsIt)
{
    // A smaller L is not an error in itself: the walk follows it, so the next
    // header is read from the wrong bytes and, here, a length found in them
    // runs past the end.
    Bytes bytes = writePropertyList(mixedList());
    storeLE32(bytes, 22, 4); // first property: L 8 -> 4
    EXPECT_FALSE(readPropertyList(bytes));
    // With a count of one, the shortened property alone reads back fine.
    storeLE32(bytes, 6, 1);
    const auto read = readPropertyList(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].data, (Bytes{1, 2, 3, 4}));
}
