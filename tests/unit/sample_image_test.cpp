// The simulators' package headers read back by the package parser: every field lands at
// its place in the layout, and over-long texts keep the zero that ends their field.
#include <gtest/gtest.h>

#include <string>

#include "sim/sample_image.h"
#include "upgrade_data/crc32.h"
#include "upgrade_data/package_check.h"
#include "upgrade_data/rs232_header.h"

using namespace VelmarToolSet;

TEST(SampleImage, ParsesAsAPackageWithItsFields) {
    SampleImageOptions options;
    options.dataType = 7;
    const std::string image = MakeSampleImage(500, options);
    Rs232Header header;
    ASSERT_TRUE(header.ReadPackageBytes(image.data(), image.size()));
    EXPECT_STREQ(header.Text1.c_str(), "SIM");  // a field keeps its 0x00 fill
    EXPECT_EQ(header.Text2, "SAMPLE");  // read as words
    EXPECT_EQ(header.AddressText, "80000000");
    EXPECT_EQ(header.DataType, 7);
    EXPECT_EQ(header.PayloadLength, 500u);
    EXPECT_EQ(header.Payload, image.substr(PackageLayout::kHeaderSize));
}

TEST(ImageHeader, LongTextsAreCutBeforeTheirFieldsLastByte) {
    ImageHeaderFields fields;
    fields.tag = "KYINFO";
    const std::string longText(40, 'A');
    fields.text1 = fields.text2 = fields.text3 = fields.addressText = fields.text5 = longText;
    fields.dataType = 3;
    fields.payloadLength = 0x01020304;
    fields.payloadCrc = 0xA0B0C0D0;
    const std::string header = BuildImageHeader(fields);
    ASSERT_EQ(header.size(), PackageLayout::kHeaderCrc);

    using namespace PackageLayout;
    const struct {
        size_t at, width;
    } texts[] = {{kText1, kText1Width}, {kText2, kText2Width}, {kText3, kText3Width},
                 {kAddress, kAddressWidth}, {kText5, kText5Width}};
    for (const auto& text : texts) {
        EXPECT_EQ(header.substr(text.at, text.width - 1), std::string(text.width - 1, 'A')) << text.at;
        EXPECT_EQ(header[text.at + text.width - 1], '\0') << text.at;
    }
    EXPECT_EQ(header[kDataType], 3);
    EXPECT_EQ(GetBE32(header.data() + kPayloadLength), 0x01020304u);
    EXPECT_EQ(GetBE32(header.data() + kPayloadCrc), 0xA0B0C0D0u);
}
