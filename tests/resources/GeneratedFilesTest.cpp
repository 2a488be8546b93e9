// The files the build writes: Quorallix.pipl from quorallix-pipl, and the
// resource script that embeds it.
#include "resources/Registration.h"

#include "host/EffectInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quorallix;

namespace {

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(GeneratedFiles, PiplFileIsTheRegistrationResource)
{
    const std::string text = readFile(QUORALLIX_PIPL_FILE);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(bytes, registrationResource());
    EXPECT_EQ(checkRegistration(bytes, EFFECT_VERSION, EFFECT_OUT_FLAGS, EFFECT_OUT_FLAGS2), "");
}

TEST(GeneratedFiles, ResourceScriptEmbedsThePiplFile)
{
    const std::string rc = readFile(QUORALLIX_PIPL_RC);
    EXPECT_NE(rc.find("LANGUAGE 0x09, 0x01\n"), std::string::npos) << rc;
    EXPECT_NE(rc.find(std::string("16000 PIPL \"") + QUORALLIX_PIPL_FILE + "\"\n"), std::string::npos) << rc;
}
