// The simulator's pages, read as the program reads the real site's: the history of every story at every
// stage, and the status it gives.
#include "SitePages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/ItemHistory.h"
#include "history/ItemStatus.h"
#include "page/ResultPage.h"
#include "text/CharsetDecoding.h"

namespace {

using namespace history;

ItemHistory historyOfPage(const std::string& page) {
    const std::u16string answer = decodeAnswerBody(page, "text/html; charset=windows-1251");
    return readHistory(ResultBlockOf(answer));
}

TEST(SimulatorHistory, TheStillSitesItemsAreDelivered) {
    const ItemHistory history = historyOfPage(site_pages::searchResultPage("RA123456785RU"));
    ASSERT_EQ(history.operations.size(), 5u);
    EXPECT_EQ(history.operations[0],
              (Operation{DateTime{2026, 12, 1, 10, 15, 0}, u"Приём", u"Единичный", u"101000", u"Москва"}));
    const StatusReading reading = readStatus(history, DateTime{2026, 12, 6, 0, 0, 0});
    EXPECT_EQ(reading.words(), u"Вручено");
}

TEST(SimulatorHistory, EachStoryReadsAsItsStatusAtEveryStage) {
    using S = ItemStatus;
    struct Story {
        const char* identifier; // its last digit picks the story
        site_pages::Ending ending;
        std::vector<ItemStatus> statusByStage;
        bool stuck;
    };
    const auto transit = S::inTransit;
    const auto waiting = S::awaitingRecipient;
    for (const auto& story : {
             Story{"12345678901230",
                   site_pages::Ending::delivered,
                   {transit, transit, transit, waiting, S::delivered},
                   false},
             Story{"RA123456787RU",
                   site_pages::Ending::delivered,
                   {transit, transit, transit, waiting, S::delivered},
                   false},
             Story{"12345678901231",
                   site_pages::Ending::returnedToSender,
                   {transit, transit, transit, waiting, waiting, S::returning, S::returning,
                    S::returnedToSender},
                   false},
             Story{"12345678901232",
                   site_pages::Ending::waitingAtPostOffice,
                   {transit, transit, transit, waiting, waiting},
                   false},
             Story{"12345678901233",
                   site_pages::Ending::failedAttempt,
                   {transit, transit, transit, waiting, S::notDelivered},
                   false},
             Story{"12345678901234", site_pages::Ending::stuck, {transit, transit, transit}, true},
             Story{"12345678901235", site_pages::Ending::notFound, {}, false},
             Story{"12345678901236", site_pages::Ending::lost, {transit, transit, transit, S::lost}, false},
         }) {
        SCOPED_TRACE(story.identifier);
        EXPECT_EQ(site_pages::endingOf(story.identifier), story.ending);
        ASSERT_EQ(site_pages::storyLength(story.identifier), story.statusByStage.size());
        site_pages::Stage stage;
        stage.firstSeen = DateTime{2031, 3, 10, 9, 0, 0}.wallSeconds();
        stage.interval = 60;
        // One stage past the end: the story stays at its end.
        for (std::size_t shown = 1; shown <= story.statusByStage.size() + 1; ++shown) {
            stage.shown = shown;
            stage.now = stage.firstSeen + static_cast<std::int64_t>(shown - 1) * stage.interval + 30;
            const ItemHistory history = historyOfPage(site_pages::searchResultPage(story.identifier, stage));
            const std::size_t expected = std::min(shown, story.statusByStage.size());
            ASSERT_EQ(history.operations.size(), expected) << "stage " << shown;
            const StatusReading reading = readStatus(history, DateTime::fromWallSeconds(stage.now));
            const ItemStatus status = expected == 0 ? S::noData : story.statusByStage[expected - 1];
            EXPECT_EQ(reading.status, status) << "stage " << shown;
            EXPECT_EQ(reading.daysWithoutMovement.has_value(), story.stuck) << "stage " << shown;
            if (story.stuck) {
                EXPECT_GT(*reading.daysWithoutMovement, 21) << "stage " << shown;
            } else if (expected > 0) {
                // The latest operation is the newest row, dated within the last interval.
                EXPECT_EQ(history.latestIndex(), expected - 1) << "stage " << shown;
                EXPECT_EQ(history.latest()->when->wallSeconds() / 60,
                          (stage.firstSeen + static_cast<std::int64_t>(expected - 1) * stage.interval) / 60)
                    << "stage " << shown;
            }
        }
    }
}

} // namespace
