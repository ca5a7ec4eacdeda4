// The parameter file's one-column format.
#include "params/paramfile.h"

#include <gtest/gtest.h>

namespace {

TEST(ParameterFile, NumbersAreRightAlignedInTenCharactersWithCrLf)
{
    const uint16_t values[] = {0, 65535, 42};
    EXPECT_EQ(writeNumberColumn(values, 3), QByteArray("         0\r\n     65535\r\n        42\r\n"));
}

TEST(ParameterFile, ReadsBackWhatWasWrittenWhateverTheLineEndsAndPadding)
{
    uint16_t image[202];
    for (int i = 0; i < 202; ++i)
        image[i] = static_cast<uint16_t>(i * 321);
    const auto back = readNumberColumn(writeNumberColumn(image, 202), 202);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::equal(back->begin(), back->end(), image));

    const auto loose = readNumberColumn("7   \n  8\n9", 3);
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(*loose, (std::vector<uint16_t>{7, 8, 9}));
}

TEST(ParameterFile, IncompleteOrForeignFilesAreRefusedWhole)
{
    EXPECT_FALSE(readNumberColumn("1\r\n2\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\nabc\r\n3\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\n65536\r\n3\r\n", 3).has_value());
    EXPECT_FALSE(readNumberColumn("1\r\n-2\r\n3\r\n", 3).has_value());
}

} // namespace
