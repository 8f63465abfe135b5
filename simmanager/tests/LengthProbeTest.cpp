// The autodetect's search: the longest length a phone book takes, found within 1 to 400 and
// with few writes, whatever the phone does.

#include "simmanager/NameSizesDlg.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LengthProbe, FindsTheLongestAcceptedLengthWithinTheDialogsRange) {
    struct Case {
        int limit; // the phone takes lengths up to this; 0 takes nothing
        int expected;
    };
    const Case cases[] = {{50, 50},   {14, 14},   {40, 40},    {41, 41}, {1, 1},
                          {399, 399}, {400, 400}, {1000, 400}, {0, 0}};
    for (const Case& c : cases) {
        std::vector<int> probes;
        const int found = CNameSizesDlg::ProbeLength([&](int length) {
            probes.push_back(length);
            return length <= c.limit;
        });
        EXPECT_EQ(found, c.expected) << "limit " << c.limit;
        EXPECT_EQ(probes.front(), 40) << "the first probe";
        for (int length : probes) {
            EXPECT_GE(length, 1) << "limit " << c.limit;
            EXPECT_LE(length, 400) << "limit " << c.limit;
        }
        EXPECT_LE(probes.size(), 20u) << "limit " << c.limit;
    }
}

TEST(LengthProbe, AFiftyCharacterSimIsProbedAtFortyThenSixty) {
    std::vector<int> probes;
    CNameSizesDlg::ProbeLength([&](int length) {
        probes.push_back(length);
        return length <= 50;
    });
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[0], 40);
    EXPECT_EQ(probes[1], 60);
}
