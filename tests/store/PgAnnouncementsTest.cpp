// What the shared database announces of the items it changed, as payloads the server takes: no server
// needed.

#include "store/PgAnnouncements.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/TextRules.h"

namespace {

TEST(Announcements, NameTheItemsInPayloadsUnderTheServersLimitOrSayEverything) {
    using store::pg::announcementPayloads;
    using store::pg::readAnnouncement;
    EXPECT_EQ(announcementPayloads("recorded", {}), std::vector<std::string>{"recorded"});
    EXPECT_EQ(announcementPayloads("noted", {u"RA1", u"Почта 2"}),
              std::vector<std::string>{"noted\nRA1\nПочта 2"});

    std::vector<std::u16string> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back(text::fromUtf8("RA" + std::to_string(100'000'000 + i) + "RU"));
    }
    const std::vector<std::string> payloads =
        announcementPayloads("recorded", std::vector<std::u16string_view>(many.begin(), many.end()));
    EXPECT_EQ(payloads.size(), 2u); // 1000 lines of 14 bytes
    std::vector<std::u16string> named;
    for (const std::string& payload : payloads) {
        EXPECT_LE(payload.size(), store::pg::kLongestPayload);
        const store::pg::Announcement read = readAnnouncement(payload);
        EXPECT_EQ(read.what, "recorded");
        named.insert(named.end(), read.identifiers.begin(), read.identifiers.end());
    }
    EXPECT_EQ(named, many);

    // An identifier that cannot be named makes one payload that stands for every item.
    EXPECT_EQ(announcementPayloads("noted", {u"RA1", u"two\nlines"}), std::vector<std::string>{"noted"});
    const std::u16string huge(5000, u'ж');
    EXPECT_EQ(announcementPayloads("noted", {u"RA1", huge}), std::vector<std::string>{"noted"});
    EXPECT_TRUE(readAnnouncement("noted").everything());
    EXPECT_EQ(readAnnouncement("added").what, "added");
}

} // namespace
