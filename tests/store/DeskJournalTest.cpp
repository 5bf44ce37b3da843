// The journal of a desk's changes while the shared database is away: no server needed.

#include "store/DeskJournal.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "StoreTestSupport.h"

namespace {

using store::DeskChange;
using store::DeskJournal;
using storetest::fileBytes;
using storetest::operation;
using storetest::succeeded;
using storetest::writeFile;

std::vector<DeskChange> someChanges() {
    store::SearchOutcome searched =
        succeeded(u"RA123456789RU", 1765000000,
                  {operation(u"10.12.2026 09:15", u"Приём", u"Единичный", u"101000", u"Москва"),
                   operation(u"", u"Обработка", u"Покинуло\tместо\\приёма", u"", u"Москва\nцентр"),
                   operation(u"12.12.2026 14:00", u"Вручение", u"Адресату", u"190000", u"Санкт-Петербург")},
                  history::codStateOf(u"320,00 руб.", u"Ожидает оплаты")); // its number kept too
    searched.history.truncated = true;
    store::SearchOutcome failedSearch = storetest::failed(u"RB000000000RU", 1765000100, u"Сайт не ответил");
    return {
        {DeskChange::Kind::add,
         1765000000123,
         {u"RA123456789RU", u"12345678901234", u"RB000000000RU"},
         {},
         {}},
        {DeskChange::Kind::note, 1765000000200, {u"RA123456789RU"}, u"Иванов, заказ 1543\tсрочно 𝄞\\", {}},
        {DeskChange::Kind::note, 1765000000300, {u"RB000000000RU"}, u"", {}},
        {DeskChange::Kind::record, 1765000000400, {}, {}, searched},
        {DeskChange::Kind::record, 1765000000500, {}, {}, failedSearch},
        {DeskChange::Kind::remove, 1765000000600, {u"12345678901234"}, {}, {}},
        {DeskChange::Kind::add, 1765000000700, {}, {}, {}},
    };
}

TEST(DeskJournal, KeepsEveryKindOfChangeAcrossAReopeningInOrder) {
    TempFolder folder;
    const auto file = folder.path() / "desk.journal";
    const std::vector<DeskChange> changes = someChanges();
    {
        DeskJournal journal(file);
        EXPECT_TRUE(journal.Kept().empty());
        journal.Append({changes[0], changes[1]});
        journal.Append(std::vector<DeskChange>(changes.begin() + 2, changes.end()));
    }
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "notes are the user's alone";

    DeskJournal again(file);
    EXPECT_EQ(again.Kept(), changes);
    EXPECT_EQ(again.Unreadable(), 0u);
    // One line a change, whatever its text holds.
    const std::string bytes = fileBytes(file).value();
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<long>(changes.size()));

    again.Clear();
    EXPECT_EQ(fileBytes(file).value(), "");
    again.Append({changes[5]});
    EXPECT_EQ(DeskJournal(file).Kept(), std::vector<DeskChange>{changes[5]});
}

TEST(DeskJournal, DropsATornLastLineAndCutsItOffSoTheNextAppendStartsALine) {
    TempFolder folder;
    const auto file = folder.path() / "desk.journal";
    const std::vector<DeskChange> changes = someChanges();
    const std::string whole = store::journalLine(changes[0]) + "\n" + store::journalLine(changes[1]) + "\n";
    const std::string torn = store::journalLine(changes[3]);
    for (const std::size_t kept : {std::size_t{1}, torn.size() / 2, torn.size() - 1, torn.size()}) {
        SCOPED_TRACE(kept);
        writeFile(file, whole + torn.substr(0, kept));
        {
            DeskJournal journal(file);
            EXPECT_EQ(journal.Kept(), (std::vector<DeskChange>{changes[0], changes[1]}));
            EXPECT_EQ(journal.Unreadable(), 0u);
            EXPECT_EQ(fileBytes(file).value(), whole);
            journal.Append({changes[5]});
        }
        EXPECT_EQ(DeskJournal(file).Kept(), (std::vector<DeskChange>{changes[0], changes[1], changes[5]}));
    }
    // Zeros where the disk had no time to write the end.
    writeFile(file, whole + std::string(40, '\0'));
    EXPECT_EQ(DeskJournal(file).Kept(), (std::vector<DeskChange>{changes[0], changes[1]}));
}

TEST(DeskJournal, SkipsAndCountsALineThatDoesNotReadBackAsItWasWritten) {
    TempFolder folder;
    const auto file = folder.path() / "desk.journal";
    const std::vector<DeskChange> changes = someChanges();
    std::string garbled = store::journalLine(changes[1]);
    garbled[garbled.find("1543")] = '2';
    writeFile(file, store::journalLine(changes[0]) + "\n" + garbled + "\nnot a change at all\n\n" +
                        store::journalLine(changes[2]) + "\n");
    DeskJournal journal(file);
    EXPECT_EQ(journal.Kept(), (std::vector<DeskChange>{changes[0], changes[2]}));
    EXPECT_EQ(journal.Unreadable(), 3u);

    for (const char* line : {"", "1\tadd", "x\tadd\t#00000000", "1\tjump\tRA1"}) {
        EXPECT_FALSE(store::readJournalLine(line)) << line;
    }
}

TEST(DeskJournal, SaysWhyWhenItsFileCannotBeMade) {
    TempFolder folder;
    try {
        DeskJournal journal(folder.path() / "missing" / "desk.journal");
        ADD_FAILURE() << "opened";
    } catch (const store::StoreFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("missing/desk.journal"), std::string::npos)
            << failure.what();
    }
}

} // namespace
