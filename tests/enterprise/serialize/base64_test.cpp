#include "enterprise/serialize/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/process.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(Base64, EncodingMatchesPython) {
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> inputs;
    for (size_t n = 0; n < 40; ++n) {
        std::vector<uint8_t> bytes(n < 10 ? n : n * 37);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        inputs.push_back(bytes);
    }
    std::string hexLines;
    for (const auto& bytes : inputs)
        hexLines += Hex(bytes) + "\n";
    const auto result = test::RunPython("tests/oracles/base64_oracle.py", "encode", hexLines);
    ASSERT_EQ(result.status, 0);
    const auto expected = Lines(result.output);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(Serialization::EncodeBase64(inputs[i].data(), inputs[i].size()), expected[i]) << i;
        EXPECT_EQ(expected[i].size(), Serialization::Base64EncodedSize(inputs[i].size()));
    }
}

// Texts without whitespace: our strict decoding accepts and rejects exactly what Python's validating one does.
TEST(Base64, StrictDecodingMatchesPython) {
    const std::vector<std::string> texts = {
        "", "YQ==", "YWI=", "YWJj", "YQ", "YQ=", "YWJ", "Y", "=", "==", "YQ===", "YWI==", "YQ==YQ==", "YW=j",
        "Y===", "YR==", "////", "+/+/", "-_-_", "YW!j", "YWJjZA==", "YWJjZGU=", "YWJjZGVm", "AQ==", "\xC3\xA9QQ="};
    std::string input;
    for (const auto& t : texts)
        input += t + "\n";
    const auto result = test::RunPython("tests/oracles/base64_oracle.py", "decode", input);
    ASSERT_EQ(result.status, 0);
    const auto expected = Lines(result.output);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<uint8_t> bytes;
        const bool ok = Serialization::DecodeBase64(std::string_view(texts[i]), bytes);
        EXPECT_EQ(ok ? "=" + Hex(bytes) : "ERR", expected[i]) << texts[i];
    }
}

TEST(Base64, WhitespaceIsSkippedBeforeAndAfterPadding) {
    struct Case {
        std::u16string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {u"Y W J j", true, "abc"},   {u"\tYQ\r\n=\n= ", true, "a"}, {u"YWI= \n", true, "ab"},
        {u"YQ= =x", false, ""},      {u"YQ\u00E9=", false, ""},     {u"Y\u0100QQ", false, ""},
        {u"   ", true, ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(Serialization::DecodeBase64(std::u16string_view(c.text), bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
        }
    }
}

TEST(Base64, AppendGrowsByTheEncodedLength) {
    std::string out = "<b>";
    const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    Serialization::AppendBase64(out, bytes, sizeof bytes);
    EXPECT_EQ(out, "<b>YWJjZA==");
}

}  // namespace
