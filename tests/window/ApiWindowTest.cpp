// The list's own searches through the operator's tracking service, in the real window against the
// simulator's API: batch access's tickets (marked while they wait, kept across a restart and collected
// there, asked again once expired) and single access within the day's limit, across a restart too.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"
#include "list/ItemStatuses.h"
#include "search/Searches.h"
#include "store/ApiBook.h"
#include "store/SqliteStore.h"

namespace {

using namespace std::chrono_literals;

// Odd last digits: no cash on delivery, so that single access sends one request an item.
const QStringList Identifiers{QStringLiteral("RA123456781RU"), QStringLiteral("RA123456783RU"),
                              QStringLiteral("RA123456789RU")};

SimulatorOptions withApi(std::chrono::milliseconds ticketWait, int dailyLimit = 0) {
    SimulatorOptions options;
    options.api = true;
    options.apiOptions.ticketWait = ticketWait;
    options.apiOptions.dailyLimit = dailyLimit;
    return options;
}

class ApiWindow : public testing::Test {
protected:
    void Start(const SimulatorOptions& options, const std::string& api, bool siteAccount) {
        Simulator = std::make_unique<SiteSimulator>(options);
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
        std::ofstream(Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString())
            << "[Site]\nHost=" << Simulator->host() << (siteAccount ? "\nLogin=demo\nPassword=Demo1234" : "")
            << "\nKeychain=no\n[Api]\nLogin=shop\nPassword=Api12345\nHost=http://" << Simulator->host()
            << "\n"
            << api;
        QFile::setPermissions(Folder.filePath(QStringLiteral("rpo-tracker.ini")),
                              QFile::ReadOwner | QFile::WriteOwner);
        Open();
    }

    void Open() {
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // The window closes with what it asked of the store written.
    void Close() {
        Form->ItemStatuses().Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        Form->ItemStatuses().Flush();
        Form.reset();
    }

    void TearDown() override {
        if (Form) {
            EXPECT_TRUE(waitUntil([&] { return allEnded(); }, 20s));
            Form.reset();
        }
    }

    TListEntry& entry(int index) const { return *Form->ListBox1->Entry(index); }
    bool allIn(TEntryState state) const {
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            if (entry(index).State != state)
                return false;
        return Form->ListBox1->count() > 0;
    }
    bool allEnded() const {
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            if (entry(index).State != TEntryState::Done && entry(index).State != TEntryState::Failed)
                return false;
        return true;
    }
    // Every entry's search ended and its record came back from the store.
    void Settle() {
        ASSERT_TRUE(waitUntil([&] { return allEnded(); }, 20s));
        Form->ItemStatuses().Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }

    std::unique_ptr<SiteSimulator> Simulator;
    QTemporaryDir Folder;
    std::unique_ptr<TForm1> Form;
};

TEST_F(ApiWindow, BatchModeSendsTheListsSearchesInOneTicketMarkedWhileTheyWait) {
    Start(withApi(1500ms), "Mode=batch\nTicketWaitSeconds=1\n", true);
    Form->AddIdentifiers(Identifiers.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return allIn(TEntryState::Ticket); }));
    EXPECT_TRUE(entry(0).toolTip().contains(QStringLiteral("Ждёт ответа по билету")))
        << entry(0).toolTip().toStdString();
    Settle();
    EXPECT_TRUE(allIn(TEntryState::Done));
    EXPECT_EQ(Simulator->apiCalls("getTicket"), 1u);
    // Asked too early once (the wait is shorter than the simulator's), then answered.
    EXPECT_GE(Simulator->apiCalls("getResponseByTicket"), 1u);
    EXPECT_EQ(Simulator->searches(), 0u);
    for (int index = 0; index < Form->ListBox1->count(); ++index) {
        ASSERT_TRUE(entry(index).Record.has_value());
        EXPECT_EQ(entry(index).Record->source, history::ItemSource::api);
        EXPECT_TRUE(entry(index).Record->latest.has_value());
    }
    // The page of an item came from the API's answer, in the scratch folder as a site's page is.
    EXPECT_TRUE(QFile::exists(QString::fromStdU16String(entry(0).Item()->FileName)));

    // "Обновить все" asks a new ticket; an entry whose status is known shows it with the ticket over it.
    const QImage delivered = entry(0).icon().pixmap(16, 16).toImage();
    Form->N4Click(Form->N4);
    ASSERT_TRUE(waitUntil([&] { return allIn(TEntryState::Ticket); }));
    EXPECT_NE(entry(0).icon().pixmap(16, 16).toImage(), delivered);
    Settle();
    EXPECT_EQ(Simulator->apiCalls("getTicket"), 2u);
    EXPECT_EQ(entry(0).icon().pixmap(16, 16).toImage(), delivered);

    // The user's own search of one entry goes to the site, the account being set.
    Form->ListBox1->SetItemIndex(0);
    Form->N1Click(Form->N1);
    Settle();
    EXPECT_EQ(Simulator->searches(), 1u);
    EXPECT_EQ(Simulator->apiCalls("getTicket"), 2u);
}

TEST_F(ApiWindow, AnAnswerTheServiceHasDeletedIsAskedForWithANewTicket) {
    SimulatorOptions options = withApi(0ms);
    options.apiOptions.ticketKeep = 300ms; // gone before the first wait is over
    Start(options, "Mode=batch\nTicketWaitSeconds=1\n", true);
    Form->AddIdentifiers(Identifiers.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return Simulator->apiCalls("getTicket") == 2; }, 10s));
    EXPECT_EQ(Simulator->apiCalls("getResponseByTicket"), 1u);
    // The same searches wait for the new ticket; none failed for the old one.
    EXPECT_TRUE(allIn(TEntryState::Ticket));
    Close();
}

TEST_F(ApiWindow, ARestartCollectsTheKeptTicketInsteadOfAskingAgain) {
    Start(withApi(4s), "Mode=batch\nTicketWaitSeconds=3\n", true);
    Form->AddIdentifiers(Identifiers.join(QLatin1Char('\n')));
    ASSERT_TRUE(
        waitUntil([&] { return Simulator->apiCalls("getTicket") == 1 && allIn(TEntryState::Ticket); }));
    QTest::qWait(200); // the ticket's outcome reaches the window, which keeps it in the store
    Close();
    Open();
    ASSERT_TRUE(waitUntil([&] { return allIn(TEntryState::Ticket); }));
    Settle();
    EXPECT_TRUE(allIn(TEntryState::Done));
    EXPECT_EQ(Simulator->apiCalls("getTicket"), 1u);
    EXPECT_GE(Simulator->apiCalls("getResponseByTicket"), 1u);
}

TEST_F(ApiWindow, AKeptTicketWhoseAnswerHasExpiredIsAskedAgain) {
    // A ticket an earlier run asked for 33 hours ago: its answer is gone.
    {
        auto opened = store::SqliteStore::Open(
            std::filesystem::path(Folder.filePath(QStringLiteral("rpo-tracker.db")).toStdU16String()), 0);
        auto* book = dynamic_cast<store::ApiBook*>(opened.store.get());
        ASSERT_NE(book, nullptr);
        const store::UnixSeconds asked = QDateTime::currentSecsSinceEpoch() - 33 * 3600;
        std::vector<std::u16string> kept;
        for (const QString& identifier : Identifiers)
            kept.push_back(identifier.toStdU16String());
        book->KeepTicket({u"20261214000000000old", u"shop", kept, asked, asked + 900});
    }
    {
        std::ofstream list(Folder.filePath(QStringLiteral("rpo-tracker.list")).toStdString());
        for (const QString& identifier : Identifiers)
            list << identifier.toStdString() << "\n";
    }
    Start(withApi(0ms), "Mode=batch\nTicketWaitSeconds=1\n", true);
    Settle();
    EXPECT_TRUE(allIn(TEntryState::Done));
    EXPECT_EQ(Simulator->apiCalls("getTicket"), 1u);
    Close();
    auto opened = store::SqliteStore::Open(
        std::filesystem::path(Folder.filePath(QStringLiteral("rpo-tracker.db")).toStdU16String()), 0);
    EXPECT_TRUE(dynamic_cast<store::ApiBook*>(opened.store.get())->Tickets(u"shop").empty());
}

TEST_F(ApiWindow, SingleModeSearchesEachItemWithinTheDaysLimitAcrossARestart) {
    // No site account: the user's own searches go to single access too.
    Start(withApi(0ms), "Mode=single\nDailyLimit=2\n", false);
    // The foot line's notices follow each other (the round's changes come right after): each is caught as
    // it is told.
    QStringList notices;
    QObject::connect(&Form->WindowSearches(), &TSearches::notice, Form.get(),
                     [&notices](const QString& text) { notices << text; });
    Form->AddIdentifiers(Identifiers.join(QLatin1Char('\n')));
    Settle();
    EXPECT_EQ(Simulator->apiCalls("getOperationHistory"), 2u);
    EXPECT_EQ(Simulator->searches(), 0u);
    int done = 0;
    for (int index = 0; index < Form->ListBox1->count(); ++index) {
        if (entry(index).State == TEntryState::Done) {
            ++done;
            EXPECT_EQ(entry(index).Record->source, history::ItemSource::api);
        } else {
            EXPECT_TRUE(entry(index).Reason.contains(QStringLiteral("дневной лимит")))
                << entry(index).Reason.toStdString();
        }
    }
    EXPECT_EQ(done, 2);
    ASSERT_TRUE(
        waitUntil([&] { return notices.join(QLatin1Char('\n')).contains(QStringLiteral("дневной лимит")); }));
    EXPECT_EQ(notices.filter(QStringLiteral("дневной лимит")).size(), 1)
        << notices.join(QLatin1Char('\n')).toStdString();

    // The day's count is kept: after a restart nothing more goes out today.
    Close();
    Open();
    Settle();
    Form->ListBox1->SetItemIndex(0);
    Form->N1Click(Form->N1);
    Settle();
    EXPECT_EQ(Simulator->apiCalls("getOperationHistory"), 2u);
    EXPECT_EQ(entry(0).State, TEntryState::Failed);
}

} // namespace
