// What only the SQLite file has: its versions, damage and unwritable places found at open, and a program
// killed while it writes.

#include "store/SqliteStore.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"
#include "history/ItemStatus.h"
#include "store/DamagedFile.h"
#include "store/OutcomeRules.h"
#include "store/SqliteSchema.h"
#include "text/TextRules.h"

namespace {

namespace fs = std::filesystem;

// The version every opened file is brought to.
const std::string kLatestVersion = std::to_string(store::sqlite::schemaVersion());
using store::ItemRecord;
using store::SqliteStore;
using store::StoreOpening;
using storetest::fileBytes;
using storetest::operation;
using storetest::succeeded;
using storetest::writeFile;

// Noon, so that the local date is this day in every time zone within twelve hours of UTC.
constexpr store::UnixSeconds kNoonOfTheDay =
    std::chrono::duration_cast<std::chrono::seconds>(
        (std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{12})
            .time_since_epoch())
        .count();
constexpr const char* kDay = "2026-12-16";

// Runs SQL on the file through SQLite itself, not the store; the first column of the last row, or
// SQLite's error.
std::string sql(const fs::path& file, const std::string& statements) {
    sqlite3* db = nullptr;
    std::string last;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
        const auto keep = [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "NULL";
            return 0;
        };
        if (sqlite3_exec(db, statements.c_str(), keep, &last, nullptr) != SQLITE_OK) {
            last = std::string("error: ") + sqlite3_errmsg(db);
        }
    }
    sqlite3_close(db);
    return last;
}

// An item with a history of eight operations, one a day.
store::SearchOutcome eightOperations(std::u16string identifier, store::UnixSeconds endedAt) {
    std::vector<history::Operation> operations;
    for (int day = 1; day <= 8; ++day) {
        operations.push_back(
            operation(text::fromUtf8((day < 10 ? "0" : "") + std::to_string(day) + ".12.2026 10:00"),
                      u"Обработка", u"Сортировка", u"101000", u"Москва"));
    }
    return succeeded(std::move(identifier), endedAt, std::move(operations));
}

void fill(const fs::path& file, int items) {
    std::vector<store::SearchOutcome> outcomes;
    for (int i = 0; i < items; ++i) {
        outcomes.push_back(eightOperations(text::fromUtf8("RA" + std::to_string(100'000'000 + i) + "RU"), 1));
    }
    SqliteStore::Open(file, kNoonOfTheDay).store->Record(outcomes);
}

// The store works: what it records, it finds.
void expectWorking(store::ItemStore& store) {
    store.Record(
        {succeeded(u"RA999999999RU", 2, {operation(u"12.12.2026 14:00", u"Вручение", u"Адресату")})});
    const std::vector<ItemRecord> found = store.Find({u"RA999999999RU"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, history::ItemStatus::delivered);
}

// How many entries the folder has; -1 when it is no folder.
std::ptrdiff_t entries(const fs::path& folder) {
    std::error_code error;
    const fs::directory_iterator first(folder, error);
    return error ? -1 : std::distance(first, fs::directory_iterator());
}

// Opening the file leaves this run in memory, for the reason given, and the file and its folder as they were.
void expectKeptInMemory(const fs::path& file, StoreOpening::State why) {
    const auto bytes = fileBytes(file);
    const auto files = entries(file.parent_path());
    {
        auto opened = SqliteStore::Open(file, kNoonOfTheDay);
        EXPECT_EQ(opened.opening.state, why);
        EXPECT_TRUE(opened.opening.inMemory());
        EXPECT_NE(opened.opening.detail, u"");
        expectWorking(*opened.store);
    }
    EXPECT_EQ(fileBytes(file), bytes);
    EXPECT_EQ(entries(file.parent_path()), files);
}

TEST(SqliteStore, StartsANewOrEmptyFileAtTheCurrentVersionInWalMode) {
    TempFolder folder;
    for (const bool emptyFileFirst : {false, true}) {
        SCOPED_TRACE(emptyFileFirst ? "an empty file" : "no file");
        const fs::path file = folder.path() / (emptyFileFirst ? "empty.db" : "new.db");
        if (emptyFileFirst) {
            writeFile(file, "");
        }
        {
            auto opened = SqliteStore::Open(file, kNoonOfTheDay);
            EXPECT_EQ(opened.opening.state, StoreOpening::State::opened);
            EXPECT_EQ(opened.opening.file, file);
            expectWorking(*opened.store);
        }
        EXPECT_EQ(sql(file, "PRAGMA user_version"), kLatestVersion);
        EXPECT_EQ(sql(file, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(sql(file, "SELECT count(*) FROM items"), "1");
    }
}

fs::perms accessOf(const fs::path& file) {
    return fs::symlink_status(file).permissions() & fs::perms::all;
}

// The user's notes and the items' places are in the file and its journals: the user's alone, as the
// settings file is, whatever the umask lets through; a file an earlier program left open to others is
// narrowed before SQLite gives its journals the same mode.
TEST(SqliteStore, TheFileAndItsJournalsAreTheOwnersAlone) {
    constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const mode_t umaskBefore = ::umask(022);
    for (const bool earlierFile : {false, true}) {
        SCOPED_TRACE(earlierFile ? "a file readable by all" : "no file");
        TempFolder folder;
        const fs::path file = folder.path() / "rpo-tracker.db";
        if (earlierFile) {
            fill(file, 1);
            fs::permissions(file, ownerOnly | fs::perms::group_read | fs::perms::others_read);
        }
        auto opened = SqliteStore::Open(file, kNoonOfTheDay);
        ASSERT_EQ(opened.opening.state, StoreOpening::State::opened);
        expectWorking(*opened.store); // a write: the journals are there while the store is open
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(accessOf(store::besideFile(file, suffix)), ownerOnly) << suffix;
        }
    }
    ::umask(umaskBefore);
}

TEST(SqliteStore, BringsAVersionOneFileAsAnEarlierRunLeftItUpToDateKeepingItsItems) {
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    ASSERT_EQ(sql(file, R"(
CREATE TABLE items (
    id INTEGER PRIMARY KEY, identifier TEXT NOT NULL UNIQUE, status INTEGER NOT NULL DEFAULT 0,
    latest_at INTEGER, latest_operation TEXT, latest_attribute TEXT, latest_postal_index TEXT,
    latest_place TEXT, cod_amount TEXT NOT NULL DEFAULT '', cod_state TEXT NOT NULL DEFAULT '',
    last_success_at INTEGER, last_search_at INTEGER, last_search_failed INTEGER NOT NULL DEFAULT 0,
    failure_reason TEXT NOT NULL DEFAULT '', is_new INTEGER NOT NULL DEFAULT 0);
CREATE TABLE operations (
    id INTEGER PRIMARY KEY, item INTEGER NOT NULL REFERENCES items (id), happened_at INTEGER,
    operation TEXT NOT NULL, attribute TEXT NOT NULL, postal_index TEXT NOT NULL, place TEXT NOT NULL,
    first_seen_at INTEGER NOT NULL);
CREATE UNIQUE INDEX operations_identity
    ON operations (item, ifnull(happened_at, ''), operation, attribute, place);
INSERT INTO items VALUES (7, 'RA123456789RU', 2, strftime('%s', '2026-12-11 18:40'), 'Обработка',
    'Прибыло в место вручения', '190000', 'Санкт-Петербург', '320,00 руб.', 'Ожидает оплаты',
    1765000000, 1765003600, 1, 'Сайт не ответил', 0);
INSERT INTO operations (item, happened_at, operation, attribute, postal_index, place, first_seen_at) VALUES
    (7, strftime('%s', '2026-12-10 09:15'), 'Приём', 'Единичный', '101000', 'Москва', 1765000000),
    (7, NULL, 'Обработка', 'Покинуло место приёма', '', 'Москва', 1765000000),
    (7, strftime('%s', '2026-12-11 18:40'), 'Обработка', 'Прибыло в место вручения', '190000',
     'Санкт-Петербург', 1765000000);
PRAGMA user_version = 1;
)"),
              "");

    auto opened = SqliteStore::Open(file, kNoonOfTheDay);
    EXPECT_EQ(opened.opening.state, StoreOpening::State::opened);
    storetest::expectVersionOneItemKept(*opened.store);
    // The operations read from the file keep when they were first seen; the delivery is its search's.
    EXPECT_EQ(sql(file, "SELECT group_concat(first_seen_at) FROM operations"),
              "1765000000,1765000000,1765000000,1765007200");
    // The file is at this version now.
    EXPECT_EQ(sql(file, "PRAGMA user_version"), kLatestVersion);
}

// Version 4 to 5 reads the amounts the items already keep as text into their numbers.
TEST(SqliteStore, BringsAVersionFourFileUpReadingTheAmountsItKeepsAsText) {
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    storetest::recordTextAmounts(*SqliteStore::Open(file, kNoonOfTheDay).store);
    // What the later versions add goes too, so that the file is as version 4 left it.
    ASSERT_EQ(sql(file,
                  "DROP TABLE api_ticket_items; DROP TABLE api_tickets; DROP TABLE api_requests;"
                  " ALTER TABLE items DROP COLUMN source; ALTER TABLE items DROP COLUMN latest_type_code;"
                  " ALTER TABLE items DROP COLUMN latest_attribute_code;"
                  " ALTER TABLE items DROP COLUMN note_changed_at; ALTER TABLE items DROP COLUMN cod_kopecks;"
                  " PRAGMA user_version = 4;"),
              "");

    auto opened = SqliteStore::Open(file, kNoonOfTheDay);
    ASSERT_EQ(opened.opening.state, StoreOpening::State::opened);
    storetest::expectTextAmountsRead(*opened.store);
    EXPECT_EQ(sql(file, "PRAGMA user_version"), kLatestVersion);
}

// "New" is each desk's own: the database's record stays new for the other desks, and this desk's store
// keeps what its user saw, across a restart, to show that record not new here until something comes after.
TEST(SqliteStore, KeepsWhatTheUserSawSoThatASharedRecordIsNotNewHereAgain) {
    TempFolder folder;
    const fs::path file = folder.path() / "desk.db";
    const history::Operation accepted = operation(u"10.12.2026 09:15", u"Приём", u"Единичный");
    const history::Operation arrived = operation(u"11.12.2026 18:40", u"Обработка", u"Прибыло");
    ItemRecord shared; // as the database has it: another desk's search brought the arrival
    shared.identifier = u"RA123456789RU";
    shared.latest = arrived;
    shared.isNew = true;
    {
        auto opened = SqliteStore::Open(file, kNoonOfTheDay);
        // Searched here before, and searched only elsewhere: the mark is kept for either.
        opened.store->Record({succeeded(u"RA123456789RU", kNoonOfTheDay, {accepted})});
        opened.store->MarkSeen(u"RA123456789RU", store::seenMark(shared));
        ItemRecord elsewhere = shared;
        elsewhere.identifier = u"RB000000000RU";
        opened.store->MarkSeen(u"RB000000000RU", store::seenMark(elsewhere));
    }
    auto opened = SqliteStore::Open(file, kNoonOfTheDay); // a restart
    const std::vector<ItemRecord> here = opened.store->Find({u"RA123456789RU", u"RB000000000RU"});
    ASSERT_EQ(here.size(), 2u);
    EXPECT_FALSE(here[0].isNew);
    EXPECT_FALSE(here[1].known());

    struct Case {
        const char* name;
        std::optional<history::Operation> latest;
        bool isNew;
        bool newHere;
    } const cases[] = {
        {"what was seen", arrived, true, false},
        {"an operation after it", operation(u"12.12.2026 10:00", u"Вручение"), true, true},
        {"the same words on another day", operation(u"12.12.2026 18:40", u"Обработка", u"Прибыло"), true,
         true},
        {"a record no desk made new", arrived, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ItemRecord& mine : here) {
            ItemRecord shown = shared;
            shown.identifier = mine.identifier;
            shown.latest = c.latest;
            shown.isNew = c.isNew;
            store::applySeenHere(shown, mine);
            EXPECT_EQ(shown.isNew, c.newHere);
        }
    }
    // A desk whose user never saw the item shows the database's word.
    ItemRecord shown = shared;
    store::applySeenHere(shown, ItemRecord{});
    EXPECT_TRUE(shown.isNew);
}

// A merge into a shared list tells the newer of two notes by the time this desk's store kept for its own.
TEST(SqliteStore, KeepsWhenEachNoteWasLastChangedAcrossARestart) {
    TempFolder folder;
    const fs::path file = folder.path() / "desk.db";
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = nowMs();
    {
        auto opened = SqliteStore::Open(file, kNoonOfTheDay);
        opened.store->SetNote(u"RA123456789RU", u"Иванов");
        opened.store->Record({succeeded(u"RB000000000RU", kNoonOfTheDay, {})});
        opened.store->SetNote(u"RB000000000RU", u"Петров");
        opened.store->SetNote(u"RB000000000RU", u""); // a removal is dated too
    }
    const std::int64_t after = nowMs();
    auto opened = SqliteStore::Open(file, kNoonOfTheDay);
    const std::vector<ItemRecord> records = opened.store->Find({u"RA123456789RU", u"RB000000000RU"});
    ASSERT_EQ(records.size(), 2u);
    for (const ItemRecord& record : records) {
        ASSERT_TRUE(record.noteChangedAt.has_value());
        EXPECT_GE(*record.noteChangedAt, before);
        EXPECT_LE(*record.noteChangedAt, after);
    }
    EXPECT_EQ(records[1].note, u"");
}

TEST(SqliteStore, LeavesAFileOfANewerVersionUntouchedAndKeepsThisRunInMemory) {
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    sql(file, "CREATE TABLE items (identifier TEXT, more TEXT); INSERT INTO items VALUES ('RA1', 'x');"
              "PRAGMA user_version = 1000;");
    expectKeptInMemory(file, StoreOpening::State::newerVersion);
}

TEST(SqliteStore, MovesADamagedFileAsideUnderTheDaysNameAndStartsANewOne) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Damage> damages = {
        {"not a database, with a journal beside it",
         [](const fs::path& file) {
             std::string garbage(8192, '\0');
             for (std::size_t i = 0; i < garbage.size(); ++i) {
                 garbage[i] = static_cast<char>(i * 7 + 13);
             }
             writeFile(file, garbage);
             writeFile(store::besideFile(file, "-wal"), "not a journal");
         }},
        {"cut short",
         [](const fs::path& file) {
             fill(file, 300);
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
        {"a page overwritten",
         [](const fs::path& file) {
             fill(file, 300);
             std::string bytes = *fileBytes(file);
             ASSERT_GT(bytes.size(), 4u * 4096);
             bytes.replace(2 * 4096, 4096, std::string(4096, '\xab'));
             writeFile(file, bytes);
         }},
        {"another program's tables at this version",
         [](const fs::path& file) { sql(file, "CREATE TABLE notes (body TEXT); PRAGMA user_version = 2;"); }},
        {"another program's table in the way of the first version",
         [](const fs::path& file) { sql(file, "CREATE TABLE items (body TEXT);"); }},
        {"another program's tables at version 0, none in the way",
         [](const fs::path& file) { sql(file, "CREATE TABLE customers (name TEXT, phone TEXT);"); }},
    };

    // One folder for all: each moved file takes the next free name of the day.
    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    int number = 0;
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(store::besideFile(file, suffix)); // the previous case's new file
        }
        damage.make(file);
        const auto damagedBytes = fileBytes(file);
        const auto journalBytes = fileBytes(store::besideFile(file, "-wal"));
        const fs::path expectedName =
            folder.path() / ("rpo-tracker.db.damaged-" + std::string(kDay) +
                             (++number == 1 ? std::string() : "-" + std::to_string(number)));

        {
            auto opened = SqliteStore::Open(file, kNoonOfTheDay);
            EXPECT_EQ(opened.opening.state, StoreOpening::State::movedAside);
            EXPECT_EQ(opened.opening.movedTo, expectedName);
            EXPECT_NE(opened.opening.detail, u"");
            expectWorking(*opened.store);
        }
        EXPECT_EQ(fileBytes(expectedName), damagedBytes);
        if (journalBytes) {
            EXPECT_EQ(fileBytes(store::besideFile(expectedName, "-wal")), journalBytes);
        }

        auto reopened = SqliteStore::Open(file, kNoonOfTheDay);
        EXPECT_EQ(reopened.opening.state, StoreOpening::State::opened);
        EXPECT_EQ(reopened.store->Find({u"RA999999999RU"}).size(), 1u);
    }
}

// Whether this process can write into the folder, or write the file.
bool writable(const fs::path& path) {
    if (fs::is_directory(path)) {
        const fs::path probe = path / "probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

void setImmutable(const fs::path& path, bool immutable) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// Makes a file or folder read-only for this process until it goes. Permissions do not stop root: then
// the file system's immutable attribute does, where the file system and the process's rights allow it.
class ReadOnly {
public:
    explicit ReadOnly(fs::path path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), fs::is_directory(path_) ? 0555 : 0444);
        if (writable(path_)) {
            setImmutable(path_, true);
        }
    }
    ~ReadOnly() {
        setImmutable(path_, false);
        ::chmod(path_.c_str(), fs::is_directory(path_) ? 0755 : 0644);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    bool holds() const { return !writable(path_); }

private:
    fs::path path_;
};

TEST(SqliteStore, KeepsThisRunInMemoryWhereTheFileCannotBeWritten) {
    enum class Lock { none, folder, file };
    struct Place {
        const char* name;
        Lock lock;
        bool fileExists;
    };
    for (const Place& place : {
             Place{"a folder that is a file", Lock::none, false},
             Place{"a read-only folder", Lock::folder, false},
             Place{"a read-only file", Lock::file, true},
             Place{"a read-only folder holding the file", Lock::folder, true},
         }) {
        SCOPED_TRACE(place.name);
        TempFolder root;
        const fs::path folder = root.path() / "folder";
        const fs::path file = folder / "rpo-tracker.db";
        if (place.lock == Lock::none) {
            writeFile(folder, "a file where the folder should be");
        } else {
            fs::create_directory(folder);
        }
        if (place.fileExists) {
            fill(file, 3);
        }
        std::optional<ReadOnly> locked;
        if (place.lock != Lock::none) {
            locked.emplace(place.lock == Lock::file ? file : folder);
            if (!locked->holds()) {
                GTEST_SKIP() << "this process writes through read-only permissions, and the file system "
                                "has no immutable attribute it may set";
            }
        }
        expectKeptInMemory(file, StoreOpening::State::notWritable);
    }
}

// A child process records batches in a loop and reports each one committed through a pipe; it is killed
// at whatever point it has reached. Every batch it reported is there, whole, and the next one either
// whole or not at all.
TEST(SqliteStore, KeepsEveryCommittedBatchWhenTheProgramIsKilledWhileWriting) {
    constexpr int kItemsPerBatch = 50;
    constexpr std::uint32_t kBatchesBeforeTheKill = 20;
    const auto batch = [](std::uint32_t number) {
        std::vector<store::SearchOutcome> outcomes;
        for (int i = 0; i < kItemsPerBatch; ++i) {
            outcomes.push_back(eightOperations(
                text::fromUtf8("K" + std::to_string(number) + "-" + std::to_string(i)), number));
        }
        return outcomes;
    };
    const auto identifiers = [](std::uint32_t number) {
        std::vector<std::u16string> all;
        for (int i = 0; i < kItemsPerBatch; ++i) {
            all.push_back(text::fromUtf8("K" + std::to_string(number) + "-" + std::to_string(i)));
        }
        return all;
    };

    TempFolder folder;
    const fs::path file = folder.path() / "rpo-tracker.db";
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        try {
            auto opened = SqliteStore::Open(file, kNoonOfTheDay);
            for (std::uint32_t number = 0;; ++number) {
                opened.store->Record(batch(number));
                if (::write(pipeEnds[1], &number, sizeof number) != sizeof number) {
                    ::_exit(2);
                }
            }
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(pipeEnds[1]);

    std::uint32_t reported = 0;
    bool anyReported = false;
    while (!anyReported || reported + 1 < kBatchesBeforeTheKill) {
        ASSERT_EQ(::read(pipeEnds[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported))
            << "the child ended early";
        anyReported = true;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (std::uint32_t later = 0; ::read(pipeEnds[0], &later, sizeof later) == sizeof later;) {
        reported = later; // committed before the kill, read after it
    }
    ::close(pipeEnds[0]);

    EXPECT_EQ(sql(file, "PRAGMA integrity_check"), "ok");
    auto opened = SqliteStore::Open(file, kNoonOfTheDay);
    EXPECT_EQ(opened.opening.state, StoreOpening::State::opened);
    for (std::uint32_t number = 0; number <= reported; ++number) {
        ASSERT_EQ(opened.store->Find(identifiers(number)).size(), std::size_t{kItemsPerBatch})
            << "batch " << number;
    }
    const std::size_t next = opened.store->Find(identifiers(reported + 1)).size();
    EXPECT_TRUE(next == 0 || next == kItemsPerBatch) << next;
    EXPECT_EQ(opened.store->Operations(u"K0-0").size(), 8u);
}

} // namespace
