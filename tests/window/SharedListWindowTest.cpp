// Desks that share one list through a PostgreSQL database, each a real window with its own folder, its own
// settings and its own searches, all against one simulated site: what one desk does shows at the others,
// each item is searched once, a desk's abandoned claims go to another, and the database may go away.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../store/PgTestSupport.h"
#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"
#include "list/EntryNotes.h"
#include "list/ItemStatuses.h"
#include "store/PgSharedList.h"
#include "store/PgStore.h"
#include "team/SharedDesk.h"

namespace {

using namespace std::chrono_literals;

// One desk: a program folder of its own, and the window on it.
class Desk {
public:
    // connection: the shared database; empty: none.
    Desk(const SiteSimulator& site, const std::string& connection, int maxJobs, std::string host = {})
        : Site(site), MaxJobs(maxJobs), Host(std::move(host)) {
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
        open(connection);
    }
    // A desk started on the files another desk's program left when it was killed with kill -9 at this
    // moment: what the system had of them (written, not necessarily on the disk).
    struct AfterKill {
        const Desk& killed;
    };
    Desk(const SiteSimulator& site, const std::string& connection, int maxJobs, AfterKill after)
        : Site(site), MaxJobs(maxJobs) {
        // The journal first: as the killed desk's thread left it before it wrote what the window had just
        // given it, which the window's own files already hold.
        for (const char* name : {"rpo-tracker.journal", "rpo-tracker.list", "rpo-tracker.shared",
                                 "rpo-tracker.db", "rpo-tracker.db-wal", "rpo-tracker.db-shm"}) {
            const QString file = QString::fromLatin1(name);
            if (QFile::exists(after.killed.Folder.filePath(file))) {
                EXPECT_TRUE(QFile::copy(after.killed.Folder.filePath(file), Folder.filePath(file))) << name;
            }
        }
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
        open(connection);
    }
    ~Desk() { close(); }

    // Starts the program anew with these settings.
    void open(const std::string& connection) {
        close();
        const QString settings = Folder.filePath(QStringLiteral("rpo-tracker.ini"));
        // A request time limit of 2 s makes a claim's lease 4 s.
        std::ofstream(settings.toStdString())
            << "[Site]\nHost=" << (Host.empty() ? Site.host() : Host)
            << "\nLogin=demo\nPassword=Demo1234\nKeychain=no\nMaxJobs=" << MaxJobs
            << "\nRequestTimeout=2\n[Store]\nDatabase=" << connection << '\n';
        QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        // The database opens once the keychain has had its say, at the event loop's next turn.
        Form->SharedDesk().RetryInterval = 500ms;
        Form->show();
    }
    // Closes the window at once, whatever its searches and its database do; returns how long it took.
    qint64 closeNow() {
        QElapsedTimer closing;
        closing.start();
        Form.reset();
        return closing.elapsed();
    }
    void close() {
        if (Form) {
            EXPECT_TRUE(waitUntil([&] { return count() == 0 || allEnded(); }));
            Form.reset();
        }
    }

    TListEntry& entry(int index) const { return *Form->ListBox1->Entry(index); }
    int count() const { return Form->ListBox1->count(); }
    std::vector<QString> identifiers() const {
        std::vector<QString> all;
        for (int index = 0; index < count(); ++index)
            all.push_back(Form->ListBox1->item(index)->text());
        return all;
    }
    bool online() const { return Form->SharedDesk().Online(); }
    bool allEnded() const {
        for (int index = 0; index < count(); ++index)
            if (entry(index).State != TEntryState::Done && entry(index).State != TEntryState::Failed)
                return false;
        return true;
    }
    // Whether every entry shows a status that some desk's search brought.
    bool allKnown() const {
        for (int index = 0; index < count(); ++index)
            if (!entry(index).Record || !entry(index).Record->known())
                return false;
        return allEnded();
    }
    int searchedHere() const {
        int searched = 0;
        for (int index = 0; index < count(); ++index)
            searched += entry(index).Item()->LatestJob ? 1 : 0;
        return searched;
    }
    std::u16string noteOf(const QString& identifier) const {
        const TListEntry* found = nullptr;
        for (int index = 0; index < count(); ++index)
            if (Form->ListBox1->item(index)->text() == identifier)
                found = &entry(index);
        return found && found->Record ? found->Record->note : u"?";
    }
    // For a failure's message.
    std::string describe() const {
        int ended = 0;
        int known = 0;
        for (int index = 0; index < count(); ++index) {
            ended += entry(index).State == TEntryState::Done || entry(index).State == TEntryState::Failed;
            known += entry(index).Record && entry(index).Record->known();
        }
        return "entries " + std::to_string(count()) + ", ended " + std::to_string(ended) + ", known " +
               std::to_string(known) + ", searched here " + std::to_string(searchedHere()) + ", link " +
               std::to_string(static_cast<int>(Form->SharedDesk().State())) + ", caption " +
               Form->windowTitle().toStdString() + ", foot " + Form->Label2->text().toStdString();
    }
    void type(const QString& identifier) {
        Form->Edit1->setText(identifier);
        Form->SubmitBarcode();
    }
    void remove(int index) {
        Form->ListBox1->SetItemIndex(index);
        Form->N2Click(Form->N2);
    }

    const SiteSimulator& Site;
    const int MaxJobs;
    const std::string Host;
    QTemporaryDir Folder;
    std::unique_ptr<TForm1> Form;
};

QString identifier(int number) {
    return QStringLiteral("RA%1RU").arg(number, 9, 10, QLatin1Char('0'));
}

QStringList identifiers(int first, int count) {
    QStringList all;
    for (int number = first; number < first + count; ++number)
        all << identifier(number);
    return all;
}

class SharedListWindow : public pgtest::ServerTest {
protected:
    void TearDown() override { Site.releaseAll(); }

    std::uint64_t searchesOf(const QString& identifier) const {
        return Site.searchesOf(identifier.toStdString());
    }

    SiteSimulator Site;
};

TEST_F(SharedListWindow, APastedListIsSearchedOnceAcrossTheDesksAndEachDeskSeesTheOthersChangesAtOnce) {
    pgtest::OwnDatabase database;
    Desk first(Site, database.connection(), 4);
    Desk second(Site, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online(); }));

    const QStringList pasted = identifiers(0, 200);
    QElapsedTimer sincePasted;
    sincePasted.start();
    first.Form->AddIdentifiers(pasted.join(QLatin1Char('\n')));
    ASSERT_TRUE(
        waitUntil([&] { return second.count() == 200 && first.allKnown() && second.allKnown(); }, 60s))
        << first.describe() << "\n"
        << second.describe();
    const qint64 allKnownAfter = sincePasted.elapsed();
    QTest::qWait(300); // a search twice over would have shown by now
    for (const QString& sent : pasted)
        ASSERT_EQ(searchesOf(sent), 1u) << sent.toStdString();
    EXPECT_EQ(first.identifiers(), second.identifiers());
    // Both desks did a share of the searches.
    EXPECT_GT(first.searchedHere(), 0);
    EXPECT_GT(second.searchedHere(), 0);
    EXPECT_EQ(first.searchedHere() + second.searchedHere(), 200);
    std::cout << "200 pasted entries known at both desks after " << allKnownAfter << " ms, searched "
              << first.searchedHere() << " here and " << second.searchedHere() << " at the other desk\n";

    // A note, a removal and an entry typed at one desk show at the other well within 5 s.
    QElapsedTimer clock;
    clock.start();
    first.Form->EntryNotes().Take({{pasted[5].toStdU16String(), u"Иванов, заказ 1543"}});
    ASSERT_TRUE(waitUntil([&] { return second.noteOf(pasted[5]) == u"Иванов, заказ 1543"; }, 5s));
    const qint64 noteSeen = clock.restart();
    first.remove(0);
    ASSERT_TRUE(waitUntil([&] { return second.count() == 199; }, 5s));
    const qint64 removalSeen = clock.restart();
    const QString typed = identifier(900);
    second.type(typed);
    ASSERT_TRUE(waitUntil([&] { return first.count() == 200 && first.allKnown(); }, 5s)) << first.describe();
    const qint64 typedSeen = clock.elapsed();
    std::cout << "seen at the other desk after (ms): note " << noteSeen << ", removal " << removalSeen
              << ", typed entry with its status " << typedSeen << '\n';
    EXPECT_EQ(first.identifiers().back(), typed);
    EXPECT_EQ(second.identifiers().front(), pasted[1]);
    // The user's own search ran where it was typed, and only there.
    EXPECT_EQ(searchesOf(typed), 1u);
    EXPECT_FALSE(first.entry(199).Item()->LatestJob);
}

// The removal goes to the shared database, and its way back adds the entry there again, with its note.
TEST_F(SharedListWindow, ARemovalTakenBackComesBackAtEveryDeskWithItsNote) {
    pgtest::OwnDatabase database;
    Desk first(Site, database.connection(), 4);
    Desk second(Site, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online(); }));
    first.Form->AddIdentifiers(identifiers(0, 3).join(QLatin1Char('\n')));
    first.Form->EntryNotes().Take({{identifier(1).toStdU16String(), u"Петров"}});
    ASSERT_TRUE(waitUntil([&] { return second.count() == 3 && second.noteOf(identifier(1)) == u"Петров"; }))
        << second.describe();

    first.remove(1);
    ASSERT_TRUE(waitUntil([&] { return second.count() == 2; })) << second.describe();
    first.Form->Undo();
    for (const Desk* desk : {&first, &second}) {
        EXPECT_TRUE(waitUntil([&] { return desk->count() == 3 && desk->noteOf(identifier(1)) == u"Петров"; }))
            << desk->describe();
    }
}

TEST_F(SharedListWindow, EntriesClaimedByADeskThatDiedAreSearchedByAnotherOnceTheLeaseRunsOut) {
    pgtest::OwnDatabase database;
    const QStringList listed = identifiers(300, 20);
    std::vector<std::u16string> keys;
    for (const QString& key : listed)
        keys.push_back(key.toStdU16String());
    {
        auto list = store::PgSharedList::Open(database.connection());
        list->Add(keys);
        // A desk takes eight and is never heard of again.
        ASSERT_EQ(list->ClaimDue(u"dead desk", 8, QDateTime::currentSecsSinceEpoch(), 6s).size(), 8u);
    }
    QElapsedTimer sinceClaimed;
    sinceClaimed.start();

    Desk desk(Site, database.connection(), 0);
    const auto searchedAndKnown = [&] {
        int done = 0;
        for (int index = 0; index < desk.count(); ++index)
            done += desk.entry(index).Item()->LatestJob && desk.entry(index).Record &&
                    desk.entry(index).Record->known();
        return done;
    };
    ASSERT_TRUE(waitUntil([&] { return desk.count() == 20 && searchedAndKnown() == 12; })) << desk.describe();
    if (sinceClaimed.elapsed() < 5000) {
        EXPECT_EQ(desk.searchedHere(), 12); // the lease still holds
    }
    ASSERT_TRUE(waitUntil([&] { return desk.allKnown(); }, 30s));
    EXPECT_GE(sinceClaimed.elapsed(), 6000);
    for (const QString& sent : listed)
        EXPECT_EQ(searchesOf(sent), 1u) << sent.toStdString();
}

TEST_F(SharedListWindow, WhatIsTypedWhileTheDatabaseIsAwayReachesItOnceItIsBackAndTheWindowSaysSo) {
    pgtest::PrivateServer server;
    Desk first(Site, server.connection(), 4);
    Desk second(Site, server.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online(); }));
    const QStringList listed = identifiers(500, 3);
    first.Form->AddIdentifiers(listed.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return second.count() == 3 && first.allKnown() && second.allKnown(); }));

    server.Stop();
    const auto away = [](const Desk& desk) {
        return desk.Form->windowTitle().endsWith(QStringLiteral("нет связи с базой")) &&
               desk.Form->Label2->text().startsWith(QStringLiteral("Нет связи с базой"));
    };
    ASSERT_TRUE(waitUntil([&] { return away(first) && away(second); }));
    // Each desk keeps working on its copy.
    const QString typed = identifier(600);
    first.type(typed);
    first.Form->EntryNotes().Take({{listed[2].toStdU16String(), u"Петров"}});
    second.remove(0);
    ASSERT_TRUE(waitUntil([&] { return first.allEnded() && second.allEnded(); }));
    EXPECT_EQ(first.count(), 4);
    EXPECT_EQ(second.count(), 2);

    server.Start();
    const std::vector<QString> expected{listed[1], listed[2], typed};
    ASSERT_TRUE(waitUntil([&] {
        return first.online() && second.online() && first.identifiers() == expected &&
               second.identifiers() == expected && second.noteOf(listed[2]) == u"Петров" && second.allKnown();
    })) << first.describe()
        << "\n"
        << second.describe();
    EXPECT_FALSE(first.Form->windowTitle().contains(QStringLiteral("нет связи")));
    EXPECT_EQ(second.Form->Label2->text(), QStringLiteral("Связь с базой восстановлена"));
    std::vector<std::u16string> kept;
    for (const store::SharedEntry& entry : store::PgSharedList::Open(server.connection())->Entries())
        kept.push_back(entry.identifier);
    EXPECT_EQ(kept, (std::vector<std::u16string>{listed[1].toStdU16String(), listed[2].toStdU16String(),
                                                 typed.toStdU16String()}));
}

TEST_F(SharedListWindow, ADeskThatStartsSharingBringsItsListAndAfterARestartFollowsWhatOthersDidMeanwhile) {
    pgtest::OwnDatabase database;
    Desk first(Site, "", 4);
    const QStringList own = identifiers(700, 3);
    first.Form->AddIdentifiers(own.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return first.count() == 3 && first.allKnown(); }));

    // The list kept on this computer goes into the shared database, not the other way round.
    first.open(database.connection());
    Desk second(Site, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return second.count() == 3 && second.online(); })) << second.describe();
    EXPECT_EQ(second.identifiers(), std::vector<QString>(own.begin(), own.end()));
    first.close();

    // Meanwhile, at the other desk.
    second.remove(0);
    const QString typed = identifier(800);
    second.type(typed);
    ASSERT_TRUE(waitUntil([&] { return second.allKnown(); }));

    first.open(database.connection());
    const std::vector<QString> expected{own[1], own[2], typed};
    ASSERT_TRUE(waitUntil([&] { return first.identifiers() == expected && first.allKnown(); }))
        << first.describe();
}

TEST_F(SharedListWindow, ADatabaseANewerProgramSetUpIsLeftAloneAndTheWindowSaysSo) {
    pgtest::OwnDatabase database;
    { store::PgSharedList::Open(database.connection())->Add({identifier(950).toStdU16String()}); }
    ASSERT_EQ(database.sql("UPDATE schema_version SET version = 1000"), "");
    Desk desk(Site, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return desk.Form->SharedDesk().State() == TSharedDesk::Link::newer; }));
    EXPECT_TRUE(desk.Form->Label2->text().startsWith(
        QStringLiteral("Общая база устроена более новой версией программы и оставлена как есть")))
        << desk.Form->Label2->text().toStdString();
    // The desk works on its own list meanwhile; the database's stays as it was.
    desk.type(identifier(951));
    ASSERT_TRUE(waitUntil([&] { return desk.allKnown(); }));
    EXPECT_TRUE(desk.Form->windowTitle().endsWith(
        QStringLiteral("готово 1, ошибок 0, в работе 0, база новее программы")))
        << desk.Form->windowTitle().toStdString();
    EXPECT_EQ(database.sql("SELECT string_agg(identifier, ',') FROM list_entries"),
              identifier(950).toStdString());
}

TEST_F(SharedListWindow, NotesKeptBeforeSharingSurviveWhenTheDeskStartsSharing) {
    pgtest::OwnDatabase database;
    Desk first(Site, "", 4);
    const QStringList own = identifiers(710, 2);
    first.Form->AddIdentifiers(own.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return first.count() == 2 && first.allKnown(); }));
    first.Form->EntryNotes().Take({{own[0].toStdU16String(), u"Иванов, заказ 1543"}});
    ASSERT_TRUE(waitUntil([&] { return first.noteOf(own[0]) == u"Иванов, заказ 1543"; }));

    first.open(database.connection()); // the desk starts sharing: its list goes into the database
    ASSERT_TRUE(waitUntil([&] {
        return first.online() && first.count() == 2 &&
               database.sql("SELECT note FROM items WHERE identifier = 'RA000000710RU'") ==
                   "Иванов, заказ 1543";
    })) << first.describe();
    EXPECT_EQ(first.noteOf(own[0]), u"Иванов, заказ 1543");
    first.open(""); // and its own store kept the note too
    ASSERT_TRUE(waitUntil([&] { return first.count() == 2 && first.allKnown(); }));
    EXPECT_EQ(first.noteOf(own[0]), u"Иванов, заказ 1543");
}

TEST_F(SharedListWindow, EntriesAddedWhileNotSharingSurviveWhenSharingIsTurnedOnAgain) {
    pgtest::OwnDatabase database;
    Desk first(Site, database.connection(), 4);
    const QString shared = identifier(720);
    first.type(shared);
    ASSERT_TRUE(waitUntil([&] { return first.online() && first.allKnown(); })) << first.describe();
    // The user empties "База данных" for a while and works alone...
    first.open("");
    const QString alone = identifier(721);
    first.type(alone);
    ASSERT_TRUE(waitUntil([&] { return first.count() == 2 && first.allKnown(); })) << first.describe();
    // ...and sets it again.
    first.open(database.connection());
    ASSERT_TRUE(waitUntil([&] {
        return first.online() &&
               database.sql("SELECT string_agg(identifier, ',' ORDER BY position) FROM list_entries") ==
                   (shared + QLatin1Char(',') + alone).toStdString();
    })) << first.describe();
    EXPECT_EQ(first.identifiers(), (std::vector<QString>{shared, alone}));
}

TEST_F(SharedListWindow, AnItemSeenAtTheDeskIsNotNewAgainAfterARestart) {
    SimulatorOptions options;
    options.progress = 50ms;
    SiteSimulator moving(options);
    pgtest::OwnDatabase database;
    Desk first(moving, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online(); })) << first.describe();
    const QString typed = QStringLiteral("RA123456782RU");
    first.type(typed);
    ASSERT_TRUE(waitUntil([&] { return first.allKnown(); })) << first.describe();
    QTest::qWait(300);
    first.type(typed); // searched again, its page in view: it brings new operations, which the user sees
    ASSERT_TRUE(waitUntil([&] {
        return first.allKnown() && first.entry(0).Record && first.entry(0).Record->lastSearchAt &&
               !first.entry(0).Record->isNew &&
               first.Form->windowTitle().endsWith(QStringLiteral("в работе 0"));
    })) << first.describe();
    QTest::qWait(1000);
    std::cout << "after the user saw it: caption \"" << first.Form->windowTitle().toStdString()
              << "\", database is_new "
              << database.sql("SELECT is_new FROM items WHERE identifier = 'RA123456782RU'") << '\n';
    first.open(database.connection()); // a restart
    ASSERT_TRUE(waitUntil([&] { return first.online() && first.count() == 1 && first.entry(0).Record; }))
        << first.describe();
    QTest::qWait(3000);
    std::cout << "after a restart: caption \"" << first.Form->windowTitle().toStdString() << "\"\n";
    EXPECT_FALSE(first.entry(0).Record->isNew);
    EXPECT_FALSE(first.Form->windowTitle().contains(QStringLiteral("новых")));
}

TEST_F(SharedListWindow, ADeskThatCannotReachTheSiteLeavesTheListToADeskThatCan) {
    pgtest::OwnDatabase database;
    Desk good(Site, database.connection(), 4);
    Desk cut(Site, database.connection(), 4, "127.0.0.1:1"); // this desk's way to the site is down
    ASSERT_TRUE(waitUntil([&] { return good.online() && cut.online(); }));
    const QStringList pasted = identifiers(730, 40);
    good.Form->AddIdentifiers(pasted.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return good.count() == 40 && good.allEnded(); }, 60s)) << good.describe();
    QTest::qWait(3000);
    int failedHere = 0;
    for (int index = 0; index < good.count(); ++index)
        failedHere += good.entry(index).State == TEntryState::Failed;
    std::cout << "searched by the working desk: " << good.searchedHere()
              << ", failed marks it shows: " << failedHere << ", items failed in the database: "
              << database.sql("SELECT count(*) FROM items WHERE last_search_failed")
              << ", site searches: " << Site.searches() << '\n';
    EXPECT_EQ(database.sql("SELECT count(*) FROM items WHERE last_search_failed"), "0");
}

// The server's host stops answering while a desk works (its processes stopped: nothing closes the
// connections): a paste shows at once, the desk says it has no link, its close takes a few seconds at most,
// and after the server answers again its next start sends what the journal kept.
TEST_F(SharedListWindow, ADeskWhoseServerStopsAnsweringShowsAPasteAtOnceClosesSoonAndLosesNothing) {
    pgtest::PrivateServer server;
    Desk first(Site, server.connection(), 4);
    Desk second(Site, server.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online(); }));
    const QStringList before = identifiers(760, 2);
    first.Form->AddIdentifiers(before.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return second.count() == 2 && first.allKnown() && second.allKnown(); }));

    std::optional<pgtest::FrozenServer> frozen(std::in_place, server);
    ASSERT_GT(frozen->processes().size(), 1u);
    const QStringList pasted = identifiers(770, 3);
    first.Form->AddIdentifiers(pasted.join(QLatin1Char('\n')));
    EXPECT_EQ(first.count(), 5) << "the paste waits for the database";
    first.Form->EntryNotes().Take({{pasted[1].toStdU16String(), u"Сидоров"}});
    EXPECT_TRUE(waitUntil([&] { return first.noteOf(pasted[1]) == u"Сидоров"; }, 2s));
    ASSERT_TRUE(waitUntil(
        [&] { return first.Form->windowTitle().endsWith(QStringLiteral("нет связи с базой")); }, 15s))
        << first.describe();
    const qint64 closed = first.closeNow();
    std::cout << "the window closed in " << closed << " ms with its server silent\n";
    EXPECT_LE(closed, 5000);
    frozen.reset(); // SIGCONT

    first.open(server.connection());
    std::vector<QString> expected(before.begin(), before.end());
    expected.insert(expected.end(), pasted.begin(), pasted.end());
    for (const Desk* desk : {&first, &second}) {
        EXPECT_TRUE(waitUntil([&] {
            return desk->online() && desk->identifiers() == expected && desk->noteOf(pasted[1]) == u"Сидоров";
        })) << desk->describe();
    }
}

// The desk's connections are cut by the server while it sends a paste (an administrator ends them, a
// server restarts): the changes in flight go again, none lost and none twice.
TEST_F(SharedListWindow, ConnectionsCutWhileAPasteIsSentLoseNothingAndDoubleNothing) {
    pgtest::OwnDatabase database;
    Desk first(Site, database.connection(), 4);
    Desk second(Site, database.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online(); }));
    const std::string cut = "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                            " WHERE datname = current_database() AND pid <> pg_backend_pid()";
    std::vector<QString> expected;
    for (int round = 0; round < 3; ++round) {
        const QStringList pasted = identifiers(800 + 100 * round, 50);
        first.Form->AddIdentifiers(pasted.join(QLatin1Char('\n')));
        first.Form->EntryNotes().Take(
            {{pasted[7].toStdU16String(), u"Заметка " + std::u16string(1, u'0' + round)}});
        database.sql(cut);
        expected.insert(expected.end(), pasted.begin(), pasted.end());
    }
    for (const Desk* desk : {&first, &second}) {
        EXPECT_TRUE(waitUntil([&] { return desk->online() && desk->identifiers() == expected; }, 60s))
            << desk->describe();
    }
    EXPECT_EQ(database.sql("SELECT count(*) || ' ' || count(DISTINCT identifier) FROM list_entries"),
              "150 150");
    EXPECT_EQ(
        database.sql("SELECT note FROM items WHERE identifier = '" + identifier(1007).toStdString() + "'"),
        "Заметка 2");
}

// A desk's program killed with kill -9 right after its user pasted an entry, before the entry reached the
// database or the journal: the kept list has it, and the next start brings it to the database rather than
// taking the database's list over it.
TEST_F(SharedListWindow, AnEntryPastedJustBeforeTheProgramIsKilledReachesTheDatabaseAtTheNextStart) {
    pgtest::PrivateServer server;
    auto killed = std::make_unique<Desk>(Site, server.connection(), 4);
    ASSERT_TRUE(waitUntil([&] { return killed->online(); }));
    const QString shared = identifier(950);
    killed->type(shared);
    ASSERT_TRUE(waitUntil([&] { return killed->allKnown(); }));
    server.Stop(); // the typed entry cannot reach it; the desk's thread journals it a moment later
    const QString typed = identifier(951);
    killed->Form->AddIdentifiers(typed); // a paste: the window waits for no search
    Desk next(Site, server.connection(), 4, Desk::AfterKill{*killed});
    EXPECT_EQ(next.identifiers(), (std::vector<QString>{shared, typed}));
    killed.reset();
    server.Start();
    ASSERT_TRUE(waitUntil([&] { return next.online() && next.allKnown(); })) << next.describe();
    EXPECT_EQ(next.identifiers(), (std::vector<QString>{shared, typed}));
    EXPECT_EQ(pgtest::sql(server.connection(),
                          "SELECT string_agg(identifier, ',' ORDER BY position) FROM list_entries"),
              (shared + QLatin1Char(',') + typed).toStdString());
}

// Kill -9 in the middle of the merge a desk makes as it starts sharing: the next start loses no entry and
// no note.
TEST_F(SharedListWindow, ADeskKilledInTheMiddleOfItsMergeLosesNothingAtItsNextStart) {
    pgtest::PrivateServer server;
    auto killed = std::make_unique<Desk>(Site, "", 4);
    const QStringList own = identifiers(960, 3);
    killed->Form->AddIdentifiers(own.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return killed->count() == 3 && killed->allKnown(); }));
    killed->Form->EntryNotes().Take({{own[2].toStdU16String(), u"Кузнецов"}});
    ASSERT_TRUE(waitUntil([&] { return killed->noteOf(own[2]) == u"Кузнецов"; }));
    {
        pgtest::FrozenServer frozen(server);
        killed->open(server.connection()); // the merge waits for the silent server
        // The restarted desk has its list and its notes back and its own store has nothing left to write,
        // so that the files copied are what a kill would leave, not a copy torn by a write under way.
        ASSERT_TRUE(waitUntil([&] { return killed->count() == 3 && killed->noteOf(own[2]) == u"Кузнецов"; }));
        QTest::qWait(1000);
        killed->Form->ItemStatuses().Flush();
        Desk next(Site, "", 4, Desk::AfterKill{*killed});
        EXPECT_TRUE(waitUntil([&] { return next.noteOf(own[2]) == u"Кузнецов"; }));
        killed->Form.reset();
        frozen.Thaw();
        next.open(server.connection());
        ASSERT_TRUE(waitUntil([&] { return next.online() && next.allKnown(); })) << next.describe();
        EXPECT_EQ(next.identifiers(), std::vector<QString>(own.begin(), own.end()));
        // The merge sends the note after the entries: online once they are in, the note follows.
        const auto noteThere = [&] {
            return pgtest::sql(server.connection(),
                               "SELECT note FROM items WHERE identifier = 'RA000000962RU'");
        };
        EXPECT_TRUE(waitUntil([&] { return noteThere() == "Кузнецов"; })) << noteThere();
        EXPECT_EQ(next.noteOf(own[2]), u"Кузнецов");
    }
}

// A desk that starts sharing brings its notes with the time its own store kept for each: of two notes of
// one item, the newer wins, the desk's or the database's.
TEST_F(SharedListWindow, WhenADeskStartsSharingTheNewerOfTwoNotesWins) {
    pgtest::OwnDatabase database;
    const QStringList own = identifiers(980, 2);
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        store::PgSharedList::Open(database.connection())
            ->Add({own[0].toStdU16String(), own[1].toStdU16String()});
        auto opened = store::PgStore::Open(database.connection(), now / 1000);
        auto& items = static_cast<store::PgStore&>(*opened.store);
        // Another desk's notes: one typed a day ago, one an hour from now (its clock ahead of this one's).
        items.SetNote(own[0].toStdU16String(), u"старая, другого места", now - 24 * 3600 * 1000, false);
        items.SetNote(own[1].toStdU16String(), u"новая, другого места", now + 3600 * 1000, false);
    }
    Desk desk(Site, "", 4);
    desk.Form->AddIdentifiers(own.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil([&] { return desk.count() == 2 && desk.allKnown(); }));
    desk.Form->EntryNotes().Take(
        {{own[0].toStdU16String(), u"своя, новее"}, {own[1].toStdU16String(), u"своя, старше"}});
    ASSERT_TRUE(waitUntil([&] { return desk.noteOf(own[1]) == u"своя, старше"; }));

    desk.open(database.connection());
    const auto noteThere = [&](const QString& identifier) {
        return database.sql("SELECT note FROM items WHERE identifier = '" + identifier.toStdString() + "'");
    };
    EXPECT_TRUE(waitUntil([&] {
        return desk.online() && noteThere(own[0]) == "своя, новее" && desk.noteOf(own[0]) == u"своя, новее" &&
               desk.noteOf(own[1]) == u"новая, другого места";
    })) << noteThere(own[0])
        << " / " << noteThere(own[1]) << "\n"
        << desk.describe();
    EXPECT_EQ(noteThere(own[1]), "новая, другого места");
}

// Two working desks and a broken one (its way to the site is down): the two search every entry once
// between them, the broken one shows their statuses and records no failure for anyone.
TEST_F(SharedListWindow, TwoWorkingDesksAndABrokenOneSearchEachEntryOnceAndShowTheSameList) {
    pgtest::OwnDatabase database;
    Desk first(Site, database.connection(), 4);
    Desk second(Site, database.connection(), 4);
    Desk broken(Site, database.connection(), 4, "127.0.0.1:1");
    ASSERT_TRUE(waitUntil([&] { return first.online() && second.online() && broken.online(); }));
    const QStringList pasted = identifiers(1100, 60);
    broken.Form->AddIdentifiers(pasted.join(QLatin1Char('\n')));
    ASSERT_TRUE(waitUntil(
        [&] {
            return first.count() == 60 && second.count() == 60 && first.allKnown() && second.allKnown() &&
                   broken.allKnown();
        },
        90s))
        << first.describe() << "\n"
        << second.describe() << "\n"
        << broken.describe();
    QTest::qWait(300);
    for (const QString& sent : pasted)
        EXPECT_EQ(searchesOf(sent), 1u) << sent.toStdString();
    EXPECT_EQ(first.searchedHere() + second.searchedHere(), 60);
    EXPECT_EQ(database.sql("SELECT count(*) FROM items WHERE last_search_failed"), "0");
    EXPECT_EQ(broken.identifiers(), first.identifiers());
    EXPECT_EQ(second.identifiers(), first.identifiers());
}

} // namespace
