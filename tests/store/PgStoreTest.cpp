// What only the store on PostgreSQL has: its versions in a database that several desks share, desks
// starting or recording together, a newer program's database, and servers that cannot be reached or go
// away. Each test runs on a database of its own (PgTestSupport.h).

#include "store/PgStore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PgTestSupport.h"
#include "StoreTestSupport.h"
#include "history/ItemStatus.h"
#include "store/PgConnection.h"
#include "store/PgSchema.h"
#include "text/TextRules.h"

namespace {

// The version every opened database is brought to.
const std::string kLatestVersion = std::to_string(store::pg::schemaVersion());

using store::ItemRecord;
using store::StoreFailure;
using store::StoreOpening;
using storetest::failed;
using storetest::operation;
using storetest::succeeded;

class PgStore : public pgtest::ServerTest {};

const history::Operation kDelivered =
    operation(u"12.12.2026 14:00", u"Вручение", u"Адресату", u"190000", u"Санкт-Петербург");

// The store works: what it records, it finds.
void expectWorking(store::ItemStore& store, const std::u16string& identifier = u"RA999999999RU") {
    store.Record({succeeded(identifier, 2, {kDelivered})});
    const std::vector<ItemRecord> found = store.Find({identifier});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, history::ItemStatus::delivered);
}

TEST_F(PgStore, StartsAFreshDatabaseAtTheCurrentVersionAndFindsItAgain) {
    pgtest::OwnDatabase database;
    {
        auto opened = store::PgStore::Open(database.connection(), 0);
        EXPECT_EQ(opened.opening.state, StoreOpening::State::opened);
        EXPECT_FALSE(opened.opening.inMemory());
        EXPECT_NE(text::toUtf8(opened.opening.database).find(database.name()), std::string::npos)
            << text::toUtf8(opened.opening.database);
        expectWorking(*opened.store);
    }
    EXPECT_EQ(database.sql("SELECT version FROM schema_version"), kLatestVersion);
    EXPECT_EQ(database.sql("SELECT count(*) FROM schema_version"), "1");
    EXPECT_EQ(database.sql("SELECT data_type FROM information_schema.columns"
                           " WHERE table_name = 'items' AND column_name = 'note'"),
              "text");
    EXPECT_EQ(database.sql("SELECT count(*) FROM items"), "1");

    auto again = store::PgStore::Open(database.connection(), 0);
    EXPECT_EQ(again.opening.state, StoreOpening::State::opened);
    EXPECT_EQ(again.store->Find({u"RA999999999RU"}).size(), 1u);
    EXPECT_EQ(again.store->Operations(u"RA999999999RU"), std::vector{kDelivered});
    EXPECT_EQ(database.sql("SELECT version FROM schema_version"), kLatestVersion);
}

TEST_F(PgStore, BringsAVersionOneDatabaseUpToDateKeepingItsItems) {
    pgtest::OwnDatabase database;
    ASSERT_EQ(database.sql(R"(
CREATE TABLE schema_version (
    single BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (single), version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE items (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, identifier TEXT NOT NULL UNIQUE,
    status SMALLINT NOT NULL DEFAULT 0, latest_at BIGINT, latest_operation TEXT, latest_attribute TEXT,
    latest_postal_index TEXT, latest_place TEXT, cod_amount TEXT NOT NULL DEFAULT '',
    cod_state TEXT NOT NULL DEFAULT '', last_success_at BIGINT, last_search_at BIGINT,
    last_search_failed BOOLEAN NOT NULL DEFAULT FALSE, failure_reason TEXT NOT NULL DEFAULT '',
    is_new BOOLEAN NOT NULL DEFAULT FALSE);
CREATE TABLE operations (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, item BIGINT NOT NULL REFERENCES items (id),
    happened_at BIGINT, operation TEXT NOT NULL, attribute TEXT NOT NULL, postal_index TEXT NOT NULL,
    place TEXT NOT NULL, first_seen_at BIGINT NOT NULL);
CREATE UNIQUE INDEX operations_identity
    ON operations (item, (happened_at IS NULL), coalesce(happened_at, 0), operation, attribute, place);
INSERT INTO items (identifier, status, latest_at, latest_operation, latest_attribute, latest_postal_index,
    latest_place, cod_amount, cod_state, last_success_at, last_search_at, last_search_failed,
    failure_reason, is_new)
VALUES ('RA123456789RU', 2, extract(epoch FROM timestamp '2026-12-11 18:40')::bigint, 'Обработка',
    'Прибыло в место вручения', '190000', 'Санкт-Петербург', '320,00 руб.', 'Ожидает оплаты',
    1765000000, 1765003600, TRUE, 'Сайт не ответил', FALSE);
INSERT INTO operations (item, happened_at, operation, attribute, postal_index, place, first_seen_at)
SELECT i.id, o.happened_at, o.operation, o.attribute, o.postal_index, o.place, 1765000000
FROM items i, (VALUES
    (1, extract(epoch FROM timestamp '2026-12-10 09:15')::bigint, 'Приём', 'Единичный', '101000', 'Москва'),
    (2, NULL, 'Обработка', 'Покинуло место приёма', '', 'Москва'),
    (3, extract(epoch FROM timestamp '2026-12-11 18:40')::bigint, 'Обработка', 'Прибыло в место вручения',
     '190000', 'Санкт-Петербург')) AS o (n, happened_at, operation, attribute, postal_index, place)
ORDER BY o.n;
)"),
              "");

    auto opened = store::PgStore::Open(database.connection(), 0);
    EXPECT_EQ(opened.opening.state, StoreOpening::State::opened);
    storetest::expectVersionOneItemKept(*opened.store);
    // The operations read from the database keep when they were first seen; the delivery is its search's.
    EXPECT_EQ(database.sql("SELECT string_agg(first_seen_at::text, ',' ORDER BY id) FROM operations"),
              "1765000000,1765000000,1765000000,1765007200");
    // The database is at this version now.
    EXPECT_EQ(database.sql("SELECT version FROM schema_version"), kLatestVersion);
    EXPECT_EQ(database.sql("SELECT count(*) FROM schema_version"), "1");
}

// Version 4 to 5 reads the amounts the items already keep as text into their numbers.
TEST_F(PgStore, BringsAVersionFourDatabaseUpReadingTheAmountsItKeepsAsText) {
    pgtest::OwnDatabase database;
    storetest::recordTextAmounts(*store::PgStore::Open(database.connection(), 0).store);
    ASSERT_EQ(database.sql("ALTER TABLE items DROP COLUMN source, DROP COLUMN latest_type_code,"
                           " DROP COLUMN latest_attribute_code, DROP COLUMN cod_kopecks;"
                           " UPDATE schema_version SET version = 4"),
              "");

    auto opened = store::PgStore::Open(database.connection(), 0);
    ASSERT_EQ(opened.opening.state, StoreOpening::State::opened);
    storetest::expectTextAmountsRead(*opened.store);
    EXPECT_EQ(database.sql("SELECT version FROM schema_version"), kLatestVersion);
}

TEST_F(PgStore, DesksStartingTogetherOnAFreshDatabaseMigrateItOnce) {
    constexpr int kDesks = 4;
    {
        SCOPED_TRACE("the schema's steps");
        pgtest::OwnDatabase database;
        std::vector<store::pg::Connection> desks;
        for (int desk = 0; desk < kDesks; ++desk) {
            desks.push_back(store::pg::Connection::Open(database.connection()));
        }
        std::vector<std::int64_t> found(kDesks, -1);
        EXPECT_EQ(pgtest::together(kDesks, [&](int desk) { found[desk] = store::pg::migrate(desks[desk]); }),
                  std::vector<std::string>(kDesks));
        std::sort(found.begin(), found.end());
        // One desk found nothing and ran every step; the others waited and found the current version.
        const std::int64_t latest = store::pg::schemaVersion();
        EXPECT_EQ(found, (std::vector<std::int64_t>{0, latest, latest, latest}));
        EXPECT_EQ(database.sql("SELECT version FROM schema_version"), kLatestVersion);
        EXPECT_EQ(database.sql("SELECT count(*) FROM schema_version"), "1");
    }
    {
        SCOPED_TRACE("the stores");
        pgtest::OwnDatabase database;
        std::vector<StoreOpening::State> states(2, StoreOpening::State::notWritable);
        std::vector<std::unique_ptr<store::ItemStore>> stores(2);
        ASSERT_EQ(pgtest::together(2,
                                   [&](int desk) {
                                       auto opened = store::PgStore::Open(database.connection(), 0);
                                       states[desk] = opened.opening.state;
                                       stores[desk] = std::move(opened.store);
                                   }),
                  std::vector<std::string>(2));
        EXPECT_EQ(states, std::vector<StoreOpening::State>(2, StoreOpening::State::opened));
        // What one desk records, the other finds.
        expectWorking(*stores[0], u"RA000000001RU");
        EXPECT_EQ(stores[1]->Find({u"RA000000001RU"}).size(), 1u);
    }
}

TEST_F(PgStore, LeavesADatabaseOfANewerVersionUntouchedReadsItAndRefusesWrites) {
    pgtest::OwnDatabase database;
    {
        auto opened = store::PgStore::Open(database.connection(), 0);
        opened.store->Record({succeeded(u"RA123456789RU", 1765000000, {kDelivered})});
        opened.store->SetNote(u"RA123456789RU", u"Иванов");
    }
    // A later program added a column and a version.
    ASSERT_EQ(database.sql("ALTER TABLE items ADD COLUMN colour TEXT NOT NULL DEFAULT 'red';"
                           " UPDATE schema_version SET version = 1000"),
              "");
    const std::string everything = "SELECT (SELECT version FROM schema_version) || ' ' ||"
                                   " (SELECT string_agg(i::text, ';') FROM items i) || ' ' ||"
                                   " (SELECT string_agg(o::text, ';') FROM operations o)";
    const std::string before = database.sql(everything);

    auto opened = store::PgStore::Open(database.connection(), 0);
    EXPECT_EQ(opened.opening.state, StoreOpening::State::newerReadOnly);
    EXPECT_FALSE(opened.opening.inMemory());
    EXPECT_NE(text::toUtf8(opened.opening.detail).find("1000"), std::string::npos);
    store::ItemStore& store = *opened.store;

    const std::vector<ItemRecord> found = store.Find({u"RA123456789RU"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, history::ItemStatus::delivered);
    EXPECT_EQ(found[0].note, u"Иванов");
    EXPECT_EQ(store.Operations(u"RA123456789RU"), std::vector{kDelivered});

    EXPECT_THROW(store.Record({failed(u"RA123456789RU", 1765003600, u"Сайт не ответил")}), StoreFailure);
    EXPECT_THROW(store.Record({succeeded(u"RB000000000RU", 1765003600, {kDelivered})}), StoreFailure);
    EXPECT_THROW(store.SetNote(u"RA123456789RU", u"Петров"), StoreFailure);
    EXPECT_THROW(store.SetNote(u"RA123456789RU", u""), StoreFailure);
    EXPECT_THROW(store.MarkSeen(u"RA123456789RU", {}), StoreFailure);
    // Reading goes on after a refused write.
    EXPECT_EQ(store.Find({u"RA123456789RU"}), found);
    EXPECT_EQ(database.sql(everything), before);
}

// A loopback port that nothing listens on, as far as anyone can tell.
int closedLoopbackPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(listener);
    return port;
}

TEST_F(PgStore, ABadConnectionStringOrAServerThatIsAwayOrRefusesFailsWithoutThePassword) {
    pgtest::OwnDatabase database;
    const std::string role = database.name() + "_desk";
    ASSERT_EQ(database.sql("CREATE ROLE " + role + " LOGIN PASSWORD 'right-word-9'"), "");
    struct Case {
        const char* name;
        std::string connection;
        std::string password;
        std::string says; // a part of the message
    };
    const std::vector<Case> cases = {
        {"no server on the socket",
         "host=/nonexistent-rpo-socket port=5432 dbname=rpo user=rpo password=Secret-Word-1", "Secret-Word-1",
         "/nonexistent-rpo-socket"},
        {"nothing on the loopback port",
         "host=127.0.0.1 port=" + std::to_string(closedLoopbackPort()) +
             " dbname=rpo user=rpo password=Secret-Word-2 connect_timeout=5",
         "Secret-Word-2", "127.0.0.1"},
        {"a URI that libpq cannot read", "postgresql://rpo:Secret%zzWord-3@localhost/rpo", "Secret%zzWord-3",
         "connection string"},
        {"an unterminated quote", "host=/tmp dbname=rpo password='Secret-Word-4", "Secret-Word-4",
         "connection string"},
        {"a database that is not there", database.server() + " dbname=rpo_not_there password=Secret-Word-5",
         "Secret-Word-5", "rpo_not_there"},
        {"a refused password", database.connection() + " user=" + role + " password=Secret-Word-6",
         "Secret-Word-6", "password authentication failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            store::PgStore::Open(c.connection, 0);
            ADD_FAILURE() << "opened";
        } catch (const StoreFailure& failure) {
            const std::string what = failure.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_EQ(what.find(c.password), std::string::npos) << what;
            EXPECT_EQ(what.find("Secret"), std::string::npos) << what;
        }
    }
    // The right password lets the role in.
    EXPECT_EQ(pgtest::sql(database.connection() + " user=" + role + " password=right-word-9",
                          "SELECT current_user"),
              role);
    database.sql("DROP ROLE " + role);
}

TEST_F(PgStore, ACallAfterTheServerDroppedTheConnectionFailsAndTheNextOneConnectsAgain) {
    pgtest::OwnDatabase database;
    auto opened = store::PgStore::Open(database.connection(), 0);
    store::ItemStore& store = *opened.store;
    expectWorking(store);

    const std::string others =
        "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()";
    ASSERT_EQ(database.sql("SELECT count(*) " + others), "1");
    database.sql("SELECT pg_terminate_backend(pid) " + others);
    for (int wait = 0; wait < 500 && database.sql("SELECT count(*) " + others) != "0"; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    EXPECT_THROW(store.Find({u"RA999999999RU"}), StoreFailure);
    EXPECT_EQ(store.Find({u"RA999999999RU"}).size(), 1u);
    expectWorking(store, u"RA000000002RU");
}

// Two desks record the same items at the same time, in opposite orders: each batch waits for the other's
// rows rather than both failing, and every operation is kept once.
TEST_F(PgStore, TwoDesksRecordingTheSameItemsAtOnceTakeTurns) {
    constexpr int kItems = 30;
    constexpr int kRounds = 15;
    pgtest::OwnDatabase database;
    std::vector<std::unique_ptr<store::ItemStore>> desks;
    for (int desk = 0; desk < 2; ++desk) {
        desks.push_back(store::PgStore::Open(database.connection(), 0).store);
    }
    const auto batch = [](int desk, int round) {
        std::vector<store::SearchOutcome> outcomes;
        for (int i = 0; i < kItems; ++i) {
            const int item = desk == 0 ? i : kItems - 1 - i;
            // Each round brings one more operation, the same for both desks.
            std::vector<history::Operation> operations;
            for (int day = 1; day <= round + 1; ++day) {
                operations.push_back(
                    operation(text::fromUtf8((day < 10 ? "0" : "") + std::to_string(day) + ".12.2026 10:00"),
                              u"Обработка", u"Сортировка", u"101000", u"Москва"));
            }
            outcomes.push_back(succeeded(text::fromUtf8("RA" + std::to_string(100'000'000 + item) + "RU"),
                                         round, operations));
        }
        return outcomes;
    };
    EXPECT_EQ(pgtest::together(2,
                               [&](int desk) {
                                   for (int round = 0; round < kRounds; ++round) {
                                       desks[desk]->Record(batch(desk, round));
                                   }
                               }),
              std::vector<std::string>(2));
    EXPECT_EQ(database.sql("SELECT count(*) FROM items"), std::to_string(kItems));
    EXPECT_EQ(database.sql("SELECT count(*) FROM operations"), std::to_string(kItems * kRounds));
    const auto records = desks[0]->Find({u"RA100000000RU", u"RA100000029RU"});
    ASSERT_EQ(records.size(), 2u);
    for (const ItemRecord& record : records) {
        EXPECT_EQ(record.lastSearchAt, kRounds - 1);
        EXPECT_TRUE(record.isNew);
    }
}

// Identifiers travel in arrays as well as alone: quotes, backslashes, commas, braces, blanks and the word
// NULL stay what they are. PostgreSQL's text holds no U+0000: it comes back as U+FFFD.
TEST_F(PgStore, KeepsTextThatAnArrayLiteralCouldMisreadAndReplacesNul) {
    pgtest::OwnDatabase database;
    auto opened = store::PgStore::Open(database.connection(), 0);
    store::ItemStore& store = *opened.store;
    const std::vector<std::u16string> identifiers = {u"RA\"1\"RU", u"RA\\2RU", u"RA,3RU", u"{RA4RU}",
                                                     u" RA 5 RU ", u"NULL",    u"",       u"Ё𝄞"};
    std::vector<store::SearchOutcome> outcomes;
    for (const std::u16string& identifier : identifiers) {
        outcomes.push_back(succeeded(identifier, 7, {kDelivered}));
    }
    const auto records = store.Record(outcomes);
    ASSERT_EQ(records.size(), identifiers.size());
    std::vector<std::u16string> found;
    for (const ItemRecord& record : store.Find(identifiers)) {
        found.push_back(record.identifier);
    }
    EXPECT_EQ(found, identifiers);
    EXPECT_EQ(store.Operations(u"RA\\2RU"), std::vector{kDelivered});

    store.Record({failed(u"RA\"1\"RU", 8, std::u16string(u"до\0после", 8))});
    EXPECT_EQ(store.Find({u"RA\"1\"RU"}).at(0).failureReason, u"до\uFFFDпосле");
}

} // namespace
