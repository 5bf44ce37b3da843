// Where each item stands, in the real window: the status marks and tooltips, what changed since the
// user last looked, the summary, and the statuses kept across a restart. The simulated site moves its
// items along quickly, each to the end its last digit decides.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <gtest/gtest.h>

#include "ListDivider.h"
#include "SiteSimulator.h"
#include "TestPaths.h"
#include "Unit1.h"
#include "WindowTestSupport.h"
#include "list/EntryNotes.h"
#include "list/ItemStatuses.h"
#include "list/KeptList.h"
#include "list/ListColumns.h"
#include "list/ListModel.h"
#include "list/ListRefresh.h"
#include "store/SqliteStore.h"

namespace {

using namespace std::chrono_literals;

struct Expected {
    QString identifier;
    QString icon;  // the status mark's picture
    QString words; // what the tooltip says of the status
};

// One identifier per ending of the simulated stories, in list order.
const std::vector<Expected> EveryStatus{
    {QStringLiteral("RA123456780RU"), QStringLiteral("delivered"), QStringLiteral("Вручено")},
    {QStringLiteral("RA123456781RU"), QStringLiteral("returned"), QStringLiteral("Возвращено отправителю")},
    {QStringLiteral("RA123456782RU"), QStringLiteral("awaiting"), QStringLiteral("Ждёт получателя")},
    {QStringLiteral("RA123456783RU"), QStringLiteral("not-delivered"), QStringLiteral("Не вручено")},
    {QStringLiteral("RA123456784RU"), QStringLiteral("in-transit"), QStringLiteral("В пути, нет движения")},
    {QStringLiteral("RA123456785RU"), QStringLiteral("no-data"), QStringLiteral("Нет данных")},
    {QStringLiteral("RA123456786RU"), QStringLiteral("lost"), QStringLiteral("Утрачено")},
};

SimulatorOptions movingItems() {
    SimulatorOptions options;
    options.progress = 50ms;
    return options;
}

QImage imageOf(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class StatusWindow : public testing::Test {
protected:
    StatusWindow() : Simulator(movingItems()) {}

    void SetUp() override {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                                Folder.filePath(QStringLiteral("rpo-tracker"))));
        std::ofstream(Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString())
            << "[Site]\nHost=" << Simulator.host() << "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n"
            << listSection();
        QFile::setPermissions(Folder.filePath(QStringLiteral("rpo-tracker.ini")),
                              QFile::ReadOwner | QFile::WriteOwner);
        open();
    }

    void TearDown() override {
        Simulator.releaseAll();
        if (Form) {
            ASSERT_TRUE(waitUntil([&] { return allEnded(); }));
            Form.reset();
        }
    }

    virtual std::string listSection() const { return {}; }

    void open() {
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    TListEntry& entry(int index) const { return *Form->ListBox1->Entry(index); }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(Folder.filePath(QString::fromLatin1(name)).toStdU16String());
    }

    bool allEnded() const {
        for (int index = 0; index < Form->ListBox1->count(); ++index) {
            const auto state = entry(index).State;
            if (state != TEntryState::Done && state != TEntryState::Failed)
                return false;
        }
        return true;
    }

    // Every search has ended, each entry showing the end of its latest one, and the store's answers have
    // reached the entries.
    void settle() {
        ASSERT_TRUE(waitUntil([&] {
            if (!allEnded())
                return false;
            for (int index = 0; index < Form->ListBox1->count(); ++index)
                if (entry(index).EndShown != entry(index).Item()->LatestJob)
                    return false;
            return true;
        }));
        // Every ended search was handed to the store as its entry showed the end; once the store has
        // recorded them all, its answers wait among the window's posted events.
        Form->ItemStatuses().Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            ASSERT_TRUE(entry(index).Record.has_value()) << index;
    }

    // Adds the identifiers of every ending, lets every story reach its end and searches them all again.
    void searchEveryStatusToItsEnd() {
        QStringList identifiers;
        for (const Expected& expected : EveryStatus)
            identifiers << expected.identifier;
        searchToTheirEnd(identifiers);
    }

    void searchToTheirEnd(const QStringList& identifiers) {
        Form->AddIdentifiers(identifiers.join(QLatin1Char('\n')));
        settle();
        QTest::qWait(600); // the longest story has eight operations, 50 ms apart
        std::vector<std::shared_ptr<const TJobEnd>> firstSearches;
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            firstSearches.push_back(entry(index).Item()->LatestJob);
        Form->N4Click(Form->N4);
        // Each entry's new search is under way before the wait for the ends.
        for (int index = 0; index < Form->ListBox1->count(); ++index)
            ASSERT_NE(entry(index).Item()->LatestJob, firstSearches[static_cast<std::size_t>(index)]);
        settle();
    }

    SiteSimulator Simulator;
    QTemporaryDir Folder;
    std::unique_ptr<TForm1> Form;
};

TEST_F(StatusWindow, EveryStatusShowsItsMarkAndItsWordsAndNewOperationsStandOutUntilShown) {
    searchEveryStatusToItsEnd();
    ASSERT_EQ(Form->ListBox1->count(), static_cast<int>(EveryStatus.size()));
    int fresh = 0;
    for (int index = 0; index < Form->ListBox1->count(); ++index) {
        const Expected& expected = EveryStatus[static_cast<std::size_t>(index)];
        const TListEntry& shown = entry(index);
        EXPECT_EQ(imageOf(shown.icon()),
                  imageOf(QIcon(QStringLiteral(":/icons/status-%1.png").arg(expected.icon))))
            << expected.identifier.toStdString();
        EXPECT_TRUE(shown.toolTip().startsWith(expected.words)) << shown.toolTip().toStdString();
        EXPECT_TRUE(shown.toolTip().contains(QStringLiteral("Проверено "))) << shown.toolTip().toStdString();
        // The refresh brought operations the first search had not: all but the item never found.
        EXPECT_EQ(shown.font().bold(), expected.icon != QStringLiteral("no-data"))
            << expected.identifier.toStdString();
        fresh += shown.font().bold() ? 1 : 0;
    }
    EXPECT_TRUE(entry(0).toolTip().contains(QStringLiteral("Вручение, Вручение адресату")))
        << entry(0).toolTip().toStdString();
    EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(", новых %1").arg(fresh)))
        << Form->windowTitle().toStdString();

    // Showing an entry's page clears its mark of news, in the list and in the store.
    Form->ListBox1->SetItemIndex(0);
    Form->ListBox1Click(Form->ListBox1);
    Form->ItemStatuses().Flush();
    ASSERT_TRUE(waitUntil([&] { return !entry(0).font().bold(); }));
    EXPECT_TRUE(Form->windowTitle().endsWith(QStringLiteral(", новых %1").arg(fresh - 1)))
        << Form->windowTitle().toStdString();
}

TEST_F(StatusWindow, TheSummaryShowsEveryEntryInItsGroupInTheOrderOfUrgency) {
    searchEveryStatusToItsEnd();
    Form->NSummaryClick(Form->NSummary);
    ASSERT_TRUE(waitUntil([&] {
        return Form->CppWebBrowser1->LocalFile().endsWith(QStringLiteral("/summary.html")) &&
               Form->SpeedButton1->isEnabled();
    }));
    QFile file(Form->CppWebBrowser1->LocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(page.contains(QStringLiteral("Сводка по списку")));
    // First what needs attention: not delivered, in transit without movement, lost; then the others by
    // status: awaiting, no data, delivered, returned.
    const std::vector<char> groupOrder{'3', '4', '6', '2', '5', '0', '1'};
    qsizetype previous = -1;
    for (const char digit : groupOrder) {
        const qsizetype at = page.indexOf(QStringLiteral("RA12345678%1RU").arg(QLatin1Char(digit)));
        ASSERT_GE(at, 0) << digit;
        EXPECT_GT(at, previous) << digit;
        previous = at;
    }
    // At the window's default size every identifier shows whole, on one line.
    QVariant cut;
    Form->CppWebBrowser1->RunScript(
        QStringLiteral("Array.from(document.querySelectorAll('td.id')).filter(td => td.scrollWidth > "
                       "td.clientWidth).map(td => td.textContent).join(' ') + '|' + "
                       "document.querySelectorAll('td.id').length"),
        [&](const QVariant& result) { cut = result; });
    ASSERT_TRUE(waitUntil([&] { return cut.isValid(); }));
    EXPECT_EQ(cut.toString().toStdString(), "|7");
}

TEST_F(StatusWindow, AfterARestartTheKnownStatusesShowBeforeAnySearchEnds) {
    searchEveryStatusToItsEnd();
    Form.reset();
    for (const Expected& expected : EveryStatus)
        Simulator.hold(expected.identifier.toStdString());
    open();
    ASSERT_TRUE(waitUntil([&] {
        return Form->ListBox1->count() == static_cast<int>(EveryStatus.size()) && entry(0).Record.has_value();
    }));
    EXPECT_FALSE(allEnded());
    EXPECT_EQ(imageOf(entry(0).icon()), imageOf(QIcon(QStringLiteral(":/icons/status-delivered.png"))));
    EXPECT_TRUE(entry(6).toolTip().contains(QStringLiteral("Утрачено"))) << entry(6).toolTip().toStdString();
}

TEST_F(StatusWindow, ARestartSearchesTheKeptEntriesThatAreNotFinalOnly) {
    Form.reset();
    // 300 kept entries, of which the store knows 200 delivered and 100 on their way.
    std::vector<std::u16string> kept;
    std::vector<store::SearchOutcome> outcomes;
    for (int number = 0; number < 300; ++number) {
        const std::u16string identifier =
            QStringLiteral("RA%1RU").arg(number, 9, 10, QLatin1Char('0')).toStdU16String();
        kept.push_back(identifier);
        store::SearchOutcome outcome;
        outcome.identifier = identifier;
        outcome.endedAt = QDateTime::currentSecsSinceEpoch() - 3600;
        outcome.succeeded = true;
        outcome.history.operations.push_back(
            number < 200 ? history::Operation{history::DateTime{2026, 12, 1, 10, 0, 0}, u"Вручение",
                                              u"Вручение адресату", u"101000", u"Москва"}
                         : history::Operation{history::DateTime{2026, 12, 1, 10, 0, 0}, u"Приём",
                                              u"Единичный", u"101000", u"Москва"});
        outcomes.push_back(std::move(outcome));
    }
    store::SqliteStore::Open(file("rpo-tracker.db"), QDateTime::currentSecsSinceEpoch())
        .store->Record(outcomes);
    ASSERT_FALSE(writeKeptList(file("rpo-tracker.list"), kept));
    const std::uint64_t before = Simulator.searches();

    open();
    ASSERT_TRUE(waitUntil([&] { return Form->ListBox1->count() == 300 && allEnded(); }, 60s));
    settle();
    EXPECT_EQ(Simulator.searches() - before, 100u);
    // The delivered ones show their status as ended, without a search.
    EXPECT_EQ(entry(0).State, TEntryState::Done);
    EXPECT_FALSE(entry(0).Item()->LatestJob);
    EXPECT_EQ(imageOf(entry(0).icon()), imageOf(QIcon(QStringLiteral(":/icons/status-delivered.png"))));
    EXPECT_TRUE(entry(299).Item()->LatestJob);
}

TEST_F(StatusWindow, NotesComeFromPastedLinesAndFromTheEditorAndAnEmptyNoteRemovesOne) {
    Form->AddIdentifiers(QStringLiteral("RA123456780RU;Иванов, заказ 1543\nRA123456782RU"));
    EXPECT_TRUE(Form->Label2->text().contains(QStringLiteral("заметок 1, пропущено 0")))
        << Form->Label2->text().toStdString();
    settle();
    EXPECT_EQ(entry(0).Record->note, u"Иванов, заказ 1543");
    EXPECT_TRUE(entry(0).toolTip().contains(QStringLiteral("Заметка: Иванов, заказ 1543")))
        << entry(0).toolTip().toStdString();

    const auto noteOfSecond = [&] { return entry(1).Record ? entry(1).Record->note : u"?"; };
    const auto editSecond = [&](const QString& text) {
        Form->ListBox1->SetItemIndex(1);
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        Form->ListBox1->setFocus();
        QTest::keyClick(Form->ListBox1, Qt::Key_F2);
        ASSERT_TRUE(waitUntil([&] { return Form->EntryNotes().Editor() != nullptr; }));
        QInputDialog& editor = *Form->EntryNotes().Editor();
        EXPECT_EQ(editor.textValue(), QString::fromStdU16String(noteOfSecond()));
        editor.setTextValue(text);
        editor.accept();
        // The closed editor goes, as the program's own event loop would see to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(Form->EntryNotes().Editor(), nullptr);
    };
    editSecond(QStringLiteral("  Петров\t заказ 7 "));
    ASSERT_TRUE(waitUntil([&] { return noteOfSecond() == u"Петров заказ 7"; }));
    editSecond(QString());
    ASSERT_TRUE(waitUntil([&] { return noteOfSecond().empty(); }));
    EXPECT_FALSE(entry(1).toolTip().contains(QStringLiteral("Заметка"))) << entry(1).toolTip().toStdString();

    // A line with the identifier alone leaves its note as it was.
    Form->AddIdentifiers(QStringLiteral("RA123456780RU\nRA123456783RU"));
    settle();
    EXPECT_EQ(entry(0).Record->note, u"Иванов, заказ 1543");
}

TEST_F(StatusWindow, RemovingTheDeliveredAsksOnceAndTheStoreKeepsTheirHistory) {
    searchEveryStatusToItsEnd();
    Form->NRemoveDeliveredClick(Form->NRemoveDelivered);
    auto* box = Form->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    // Delivered and returned to the sender.
    EXPECT_TRUE(box->text().contains(QStringLiteral(": 2?"))) << box->text().toStdString();
    // The default button removes.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return Form->ListBox1->count() == 5; }));
    EXPECT_EQ(Form->ListBox1->item(0)->text(), QStringLiteral("RA123456782RU"));
    EXPECT_EQ(readKeptList(file("rpo-tracker.list")).identifiers.size(), 5u);

    bool kept = false;
    Form->ItemStatuses().Query({u"RA123456780RU"}, [&kept](std::vector<store::ItemRecord> records) {
        kept = records.size() == 1 && records[0].status == history::ItemStatus::delivered;
        return [] {};
    });
    Form->ItemStatuses().Flush();
    EXPECT_TRUE(kept);
}

TEST_F(StatusWindow, RemovingTheDeliveredCanBeTakenBack) {
    searchEveryStatusToItsEnd();
    QStringList before;
    for (int index = 0; index < Form->ListBox1->count(); ++index)
        before << entry(index).text() + QLatin1Char('|') + entry(index).toolTip();
    Form->NRemoveDeliveredClick(Form->NRemoveDelivered);
    auto* box = Form->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return Form->ListBox1->count() == 5; }));
    EXPECT_EQ(Form->Label2->text().toStdString(), "Убрано из списка: 2");
    Form->Undo();
    QStringList after;
    for (int index = 0; index < Form->ListBox1->count(); ++index)
        after << entry(index).text() + QLatin1Char('|') + entry(index).toolTip();
    EXPECT_EQ(after.join('\n').toStdString(), before.join('\n').toStdString());
    EXPECT_EQ(readKeptList(file("rpo-tracker.list")).identifiers.size(), before.size());
}

// The list widened into its columns: the status in words, sorts, finds and the kinds of entry shown.
class ListTable : public StatusWindow {
protected:
    // Drags the divider so that the list's right edge is at x.
    void dragDividerTo(int x) {
        QWidget* divider = Form->Divider;
        const QPoint grip(1, 10);
        QTest::mousePress(divider, Qt::LeftButton, {}, grip);
        const QPoint to(x - divider->x() + grip.x() - 1, grip.y());
        QMouseEvent move(QEvent::MouseMove, to, divider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, to);
    }

    // Types text as keys would, Cyrillic letters too (which QTest's key clicks do not know).
    static void type(QWidget* field, const QString& text) {
        for (const QChar letter : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
            QApplication::sendEvent(field, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
            QApplication::sendEvent(field, &release);
        }
    }

    void clickHeading(int column) {
        QHeaderView* header = Form->ListBox1->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }

    // The identifiers in the order the list shows them.
    QStringList shown() const {
        QStringList identifiers;
        for (const int row : Form->ListBox1->ShownRows())
            identifiers << entry(row).text();
        return identifiers;
    }

    QString words(int row, int column) const {
        return Form->ListBox1->Entries().index(row, column).data().toString();
    }

    QStringList inEntryOrder() const {
        QStringList identifiers;
        for (const Expected& expected : EveryStatus)
            identifiers << expected.identifier;
        return identifiers;
    }

    void chooseKind(const QString& words) {
        const QList<QAction*> choices = Form->ShowMenu->actions();
        const auto choice = std::find_if(choices.begin(), choices.end(),
                                         [&](const QAction* action) { return action->text() == words; });
        ASSERT_NE(choice, choices.end()) << words.toStdString();
        (*choice)->trigger();
    }
};

TEST_F(ListTable, WidenedItShowsAHeaderAndEachStatusInWordsAndNarrowedBackItIsAsAtStart) {
    searchEveryStatusToItsEnd();
    EXPECT_TRUE(Form->ListBox1->isHeaderHidden());
    EXPECT_EQ(Form->ListBox1->geometry(), QRect(0, 23, 106, 538));

    dragDividerTo(500);
    EXPECT_EQ(Form->ListBox1->width(), 500);
    EXPECT_EQ(Form->Panel2->geometry().left(), 501);
    EXPECT_TRUE(Form->FindField->isVisible());
    EXPECT_FALSE(Form->ListBox1->isHeaderHidden());
    for (int column = 0; column < ListColumnCount; ++column)
        EXPECT_FALSE(Form->ListBox1->isColumnHidden(column)) << column;
    for (int row = 0; row < Form->ListBox1->count(); ++row) {
        const Expected& expected = EveryStatus[static_cast<std::size_t>(row)];
        EXPECT_TRUE(words(row, ColumnStatus).startsWith(expected.words))
            << words(row, ColumnStatus).toStdString();
        // The refresh brought new operations to all but the item never found.
        EXPECT_EQ(words(row, ColumnStatus).endsWith(QStringLiteral(", новое")),
                  expected.icon != QStringLiteral("no-data"))
            << words(row, ColumnStatus).toStdString();
        EXPECT_EQ(words(row, ColumnDate).isEmpty(), expected.icon == QStringLiteral("no-data")) << row;
    }
    EXPECT_TRUE(
        words(4, ColumnStatus).contains(QRegularExpression(QStringLiteral("нет движения \\d+ дн\\."))))
        << words(4, ColumnStatus).toStdString();
    EXPECT_EQ(words(0, ColumnOperation), QStringLiteral("Вручение, Вручение адресату"));
    EXPECT_FALSE(words(0, ColumnCod).isEmpty());
    EXPECT_FALSE(words(0, ColumnLastSearch).isEmpty());

    // A double click on the divider: the list as it was at start.
    QTest::mouseDClick(Form->Divider, Qt::LeftButton, {}, QPoint(1, 10));
    EXPECT_EQ(Form->ListBox1->geometry(), QRect(0, 23, 106, 538));
    EXPECT_EQ(Form->Panel2->geometry(), QRect(107, 23, 677, 538));
    EXPECT_TRUE(Form->ListBox1->isHeaderHidden());
    EXPECT_FALSE(Form->FindField->isVisible());
    EXPECT_TRUE(Form->ListBox1->isColumnHidden(ColumnStatus));
}

// The marks' timer and the store's answers tell the views only of what changed: a list at rest repaints
// nothing, and an entry shown (no longer new) is told for its own row alone.
TEST_F(ListTable, OnlyTheRowsAndRolesThatChangedAreTold) {
    searchEveryStatusToItsEnd();
    std::vector<std::pair<int, QList<int>>> told;
    QObject::connect(&Form->ListBox1->Entries(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                         EXPECT_EQ(from.row(), to.row());
                         told.emplace_back(from.row(), roles);
                     });
    for (int tick = 0; tick < 5; ++tick)
        Form->Timer1Timer(Form->Timer1);
    EXPECT_TRUE(told.empty()) << told.size();

    Form->ListBox1->SetItemIndex(3);
    Form->ListBox1Click(Form->ListBox1);
    Form->ItemStatuses().Flush();
    ASSERT_TRUE(waitUntil([&] { return !entry(3).font().bold(); }));
    ASSERT_FALSE(told.empty());
    for (const auto& [row, roles] : told) {
        EXPECT_EQ(row, 3);
        EXPECT_FALSE(roles.contains(Qt::DecorationRole)) << "the mark stayed";
    }
}

TEST_F(ListTable, AClickOnAHeadingSortsTheViewOnlyTheDateNewestFirst) {
    searchEveryStatusToItsEnd();
    dragDividerTo(560);
    clickHeading(ColumnDate);
    const std::vector<int> byDate = Form->ListBox1->ShownRows();
    ASSERT_EQ(byDate.size(), EveryStatus.size());
    for (std::size_t place = 1; place < byDate.size(); ++place) {
        const QVariant earlier =
            Form->ListBox1->Entries().index(byDate[place - 1], ColumnDate).data(TListModel::SortRole);
        const QVariant later =
            Form->ListBox1->Entries().index(byDate[place], ColumnDate).data(TListModel::SortRole);
        EXPECT_GE(earlier.toLongLong(), later.toLongLong()) << place;
    }
    // The never found item has no date: last.
    EXPECT_EQ(shown().back(), QStringLiteral("RA123456785RU"));

    clickHeading(ColumnStatus);
    EXPECT_EQ(shown().front(), QStringLiteral("RA123456783RU")); // Не вручено, the most urgent
    EXPECT_EQ(shown().at(1), QStringLiteral("RA123456782RU"));   // Ждёт получателя
    EXPECT_EQ(shown().back(), QStringLiteral("RA123456786RU"));  // Утрачено

    // The list itself keeps the order of entry: what it keeps, copies and saves.
    EXPECT_EQ(Form->ListBox1->Entries().Count(), 7);
    QStringList kept;
    for (const std::u16string& identifier : readKeptList(file("rpo-tracker.list")).identifiers)
        kept << QString::fromStdU16String(identifier);
    EXPECT_EQ(kept, inEntryOrder());
    Form->N7Click(Form->N7);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), inEntryOrder().join(QLatin1Char('\n')));

    // Ctrl+A and Ctrl+C: the identifiers in the order shown.
    Form->ListBox1->setFocus();
    QTest::keyClick(Form->ListBox1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Form->ListBox1->SelectedRows().size(), EveryStatus.size());
    QTest::keyClick(Form->ListBox1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown().join(QLatin1Char('\n')));
}

TEST_F(ListTable, AFindTypedFiltersAsOneTypesTheCaptionSaysSoAndEscapeShowsAllAgain) {
    searchEveryStatusToItsEnd();
    Form->ListBox1->setFocus();
    QTest::keyClick(Form->ListBox1, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Form->FindField->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), Form->FindField);
    EXPECT_EQ(Form->ListBox1->geometry().top(), Form->FindField->geometry().bottom() + 2);

    // Status words in another case, ё as е.
    type(Form->FindField, QStringLiteral("ЖДЕТ"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("RA123456782RU")});
    EXPECT_TRUE(Form->windowTitle().contains(QStringLiteral("— показано 1 из 7: готово 7,")))
        << Form->windowTitle().toStdString();
    // The identifier's part.
    Form->FindField->clear();
    QTest::keyClicks(Form->FindField, QStringLiteral("a12345678"));
    EXPECT_EQ(shown().size(), 7);
    QTest::keyClicks(Form->FindField, QStringLiteral("6"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("RA123456786RU")});

    QTest::keyClick(Form->FindField, Qt::Key_Escape);
    EXPECT_EQ(shown(), inEntryOrder());
    EXPECT_TRUE(Form->FindField->text().isEmpty());
    EXPECT_FALSE(Form->FindField->isVisible());
    EXPECT_EQ(Form->ListBox1->geometry(), QRect(0, 23, 106, 538));
    EXPECT_FALSE(Form->windowTitle().contains(QStringLiteral("показано")))
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(Form->windowTitle().contains(QStringLiteral("— 7: готово 7,")))
        << Form->windowTitle().toStdString();
}

TEST_F(ListTable, TheAttentionFilterShowsWhatNeedsTheUserAndAHiddenEntryShownFromCodeLiftsIt) {
    searchEveryStatusToItsEnd();
    chooseKind(QStringLiteral("Требуют внимания"));
    // Not delivered, without movement, lost (the delivered item's cash on delivery is paid to its sender).
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("RA123456783RU"), QStringLiteral("RA123456784RU"),
                                    QStringLiteral("RA123456786RU")}));
    EXPECT_TRUE(Form->windowTitle().contains(QStringLiteral("показано 3 из 7")))
        << Form->windowTitle().toStdString();
    EXPECT_TRUE(entry(3).toolTip().contains(QStringLiteral("Требует внимания: не вручено")))
        << entry(3).toolTip().toStdString();
    chooseKind(QStringLiteral("Вручено"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("RA123456780RU")});

    // The user's own entry shows, whatever the filter hid.
    Form->ListBox1->SetItemIndex(5);
    EXPECT_EQ(shown(), inEntryOrder());
    EXPECT_EQ(Form->ListBox1->ItemIndex(), 5);
}

TEST_F(ListTable, TheShownPageFollowsItsEntrysSearchesAndTheWindowIsAsTheUserLeftIt) {
    const QByteArray settingsAtStart = [&] {
        QFile ini(Folder.filePath(QStringLiteral("rpo-tracker.ini")));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }();
    searchEveryStatusToItsEnd();
    Form->ListBox1->SetItemIndex(2);
    Form->ListBox1Click(Form->ListBox1);
    const QString firstPage = QString::fromStdU16String(entry(2).Item()->FileName);
    ASSERT_TRUE(waitUntil([&] { return Form->CppWebBrowser1->LocalFile() == firstPage; }));
    // "Обновить все": the view shows the new page once the entry's new search has ended.
    Form->N4Click(Form->N4);
    ASSERT_TRUE(waitUntil([&] {
        const QString now = QString::fromStdU16String(entry(2).Item()->FileName);
        return now != firstPage && Form->CppWebBrowser1->LocalFile() == now;
    }));
    settle();

    // Nothing changed in the window: the settings file is as it was.
    QCoreApplication::processEvents();
    Form->close();
    Form.reset();
    QFile ini(Folder.filePath(QStringLiteral("rpo-tracker.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), settingsAtStart);
    ini.close();

    open();
    QCoreApplication::processEvents();
    dragDividerTo(420);
    clickHeading(ColumnDate);
    Form->ListBox1->header()->resizeSection(ColumnNote, 77);
    Form->ListBox1->header()->moveSection(Form->ListBox1->header()->visualIndex(ColumnPlace), 1);
    Form->resize(900, 650);
    ASSERT_TRUE(waitUntil([&] { return Form->size() == QSize(900, 650); }));
    Form->close();
    Form.reset();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    EXPECT_TRUE(written.startsWith(settingsAtStart)) << "the other sections stay as they were";
    EXPECT_TRUE(written.contains("[Window]")) << written.toStdString();

    open();
    EXPECT_EQ(Form->size(), QSize(900, 650));
    EXPECT_EQ(Form->ListBox1->width(), 420);
    EXPECT_EQ(Form->Panel2->geometry().left(), 421);
    QHeaderView* header = Form->ListBox1->header();
    EXPECT_FALSE(Form->ListBox1->isHeaderHidden());
    EXPECT_EQ(header->sortIndicatorSection(), ColumnDate);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(header->sectionSize(ColumnNote), 77);
    EXPECT_EQ(header->visualIndex(ColumnPlace), 1);
    ASSERT_TRUE(waitUntil([&] { return Form->ListBox1->count() == 7 && entry(0).Record.has_value(); }));
}

// Not a test: the picture of the widened list in the README, run by hand under Xvfb:
//   RPO_SCREENSHOT_DIR=docs xvfb-run -a -s '-screen 0 1280x1024x24' bin/tracking_window_tests
//   --gtest_also_run_disabled_tests --gtest_filter='*ScreenshotOfTheWidenedList*' -platform xcb
TEST_F(ListTable, DISABLED_ScreenshotOfTheWidenedList) {
    searchEveryStatusToItsEnd();
    Form->EntryNotes().Take(
        {{u"RA123456780RU", u"Иванов, заказ 1543"}, {u"RA123456783RU", u"ООО «Ромашка»"}});
    Form->setGeometry(20, 40, 1240, 600);
    QTest::qWait(500); // the window manager's answer and the anchored controls
    dragDividerTo(960);
    clickHeading(ColumnDate);
    Form->ListBox1->SetItemIndex(2);
    Form->ListBox1Click(Form->ListBox1);
    ASSERT_TRUE(waitUntil([&] { return Form->SpeedButton1->isEnabled(); }));
    Form->Label2->hide();
    QTest::qWait(800); // let the view and the list paint
    ASSERT_TRUE(saveForReadme(framePicture(*Form), QStringLiteral("list-table.png")));
}

// The simulator's delivered items with cash on delivery: RA123456780RU's is paid to the sender
// ("Выплачен получателю"), RA123456790RU's waits ("Ожидает выплаты").
TEST_F(StatusWindow, RemovingTheDeliveredKeepsThoseWhoseCashOnDeliveryTheSenderIsOwedAndSaysHowMany) {
    searchToTheirEnd(
        {QStringLiteral("RA123456780RU"), QStringLiteral("RA123456790RU"), QStringLiteral("RA123456781RU")});
    Form->NRemoveDeliveredClick(Form->NRemoveDelivered);
    auto* box = Form->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral(": 2?"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(
        QStringLiteral("Останутся вручённые, чей наложенный платёж не перечислен отправителю: 1.")))
        << box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return Form->ListBox1->count() == 1; }));
    EXPECT_EQ(Form->ListBox1->item(0)->text(), QStringLiteral("RA123456790RU"));
    EXPECT_EQ(Form->Label2->text().toStdString(),
              "Убрано из списка: 2; оставлены вручённые, чей наложенный платёж не перечислен отправителю: 1");

    // Nothing left to remove: it says what stays, and asks nothing.
    Form->NRemoveDeliveredClick(Form->NRemoveDelivered);
    for (const QMessageBox* asked : Form->findChildren<QMessageBox*>())
        EXPECT_FALSE(asked->isVisible()) << asked->text().toStdString();
    EXPECT_EQ(Form->ListBox1->count(), 1);
    EXPECT_EQ(Form->Label2->text().toStdString(),
              "Убирать нечего: остаются вручённые, чей наложенный платёж не перечислен отправителю: 1");
}

class RefreshingWindow : public StatusWindow {
protected:
    std::string listSection() const override { return "[List]\nRefreshMinutes=1\n"; }
};

// Takes a minute and more: the schedule's own timer, as a user's list has it.
TEST_F(RefreshingWindow, OpenItemsAreSearchedAgainAfterAMinuteFinalOnesAreNotAndTheNoticeNamesTheChanges) {
    // Three items reach their final ends first.
    Form->AddIdentifiers(QStringLiteral("RA123456780RU\nRA123456781RU\nRA123456786RU"));
    settle();
    QTest::qWait(600);
    Form->N4Click(Form->N4);
    settle();
    // The line names the changed items, and "Показать" beside it shows them alone.
    const QString told = Form->Label2->text();
    EXPECT_TRUE(
        told.startsWith(QStringLiteral("Изменения: 1 вручено, 1 возвращено отправителю, 1 утрачено: ")))
        << told.toStdString();
    for (const char* changed : {"RA123456780RU", "RA123456781RU", "RA123456786RU"})
        EXPECT_TRUE(told.contains(QLatin1String(changed))) << told.toStdString();
    const QList<QAction*> actions = Form->findChildren<QAction*>();
    const auto showChanged = std::find_if(actions.begin(), actions.end(), [](const QAction* action) {
        return action->text() == QStringLiteral("Показать") &&
               !action->menu(); // not the status filter's menu
    });
    ASSERT_NE(showChanged, actions.end());
    (*showChanged)->trigger();
    EXPECT_EQ(Form->ListBox1->ShownRows().size(), 3u);
    EXPECT_TRUE(Form->windowTitle().contains(QStringLiteral("показано 3 из 3")))
        << Form->windowTitle().toStdString();
    QTest::keyClick(Form->ListBox1, Qt::Key_Escape);
    // Four more start on their way.
    Form->AddIdentifiers(QStringLiteral("RA123456782RU\nRA123456783RU\nRA123456784RU\nRA123456785RU"));
    settle();
    std::vector<std::shared_ptr<const TJobEnd>> searched;
    for (int index = 0; index < Form->ListBox1->count(); ++index)
        searched.push_back(entry(index).Item()->LatestJob);
    const std::uint64_t before = Simulator.searches();
    EXPECT_TRUE(Form->ListRefresh().Armed());

    ASSERT_TRUE(waitUntil(
        [&] {
            for (int index = 3; index < 7; ++index)
                if (entry(index).Item()->LatestJob == searched[static_cast<std::size_t>(index)])
                    return false;
            return true;
        },
        100s));
    settle();
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(entry(index).Item()->LatestJob, searched[static_cast<std::size_t>(index)]) << index;
    EXPECT_EQ(Simulator.searches() - before, 4u);
    EXPECT_TRUE(
        Form->Label2->text().startsWith(QStringLiteral("Изменения: 1 ждёт получателя, 1 не вручено: ")))
        << Form->Label2->text().toStdString();
}

// Run by hand under xvfb-run with RPO_SCREENSHOT_DIR set: the picture of the summary in the README.
TEST_F(StatusWindow, DISABLED_ScreenshotOfTheSummary) {
    searchEveryStatusToItsEnd();
    Form->setGeometry(40, 40, 1100, 700);
    QTest::qWait(500); // the window manager's answer and the anchored controls
    Form->NSummaryClick(Form->NSummary);
    ASSERT_TRUE(waitUntil([&] {
        return Form->CppWebBrowser1->LocalFile().endsWith(QStringLiteral("/summary.html")) &&
               Form->SpeedButton1->isEnabled();
    }));
    QTest::qWait(500); // let the view and the list paint
    ASSERT_TRUE(saveForReadme(framePicture(*Form), QStringLiteral("summary.png")));
}

// A site that answers 503 to everything: each failed search is tried again after its pause, and after
// five in a row the foot line says the site is down and one search at a time goes out, until the site is
// back.
TEST(SiteOutageWindow, FailedSearchesAreTriedAgainAfterTheirPauseAndTheFootLineSaysTheSiteIsDown) {
    SimulatorOptions failing;
    failing.fault = "status:503";
    auto site = std::make_unique<SiteSimulator>(failing);
    const std::uint16_t port = site->port();
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::VersionCarrier),
                            folder.filePath(QStringLiteral("rpo-tracker"))));
    std::ofstream(folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString())
        << "[Site]\nHost=" << site->host()
        << "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n[List]\nRefreshMinutes=0\n";
    QFile::setPermissions(folder.filePath(QStringLiteral("rpo-tracker.ini")),
                          QFile::ReadOwner | QFile::WriteOwner);
    auto form = std::make_unique<TForm1>(folder.filePath(QStringLiteral("rpo-tracker")));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const auto states = [&](TEntryState wanted) {
        int count = 0;
        for (int index = 0; index < form->ListBox1->count(); ++index)
            count += form->ListBox1->Entry(index)->State == wanted ? 1 : 0;
        return count;
    };

    form->AddIdentifiers(
        QStringLiteral("RA000000010RU\nRA000000020RU\nRA000000030RU\nRA000000040RU\nRA000000050RU"));
    ASSERT_TRUE(waitUntil([&] { return states(TEntryState::Failed) == 5; }));
    ASSERT_TRUE(waitUntil([&] { return form->Label2->text().startsWith(QStringLiteral("Сайт недоступен")); }))
        << form->Label2->text().toStdString();

    // Still down a minute later: one search goes out, and fails.
    std::vector<std::shared_ptr<const TJobEnd>> before;
    for (int index = 0; index < form->ListBox1->count(); ++index)
        before.push_back(form->ListBox1->Entry(index)->Item()->LatestJob);
    const auto searchedAgain = [&] {
        int count = 0;
        for (int index = 0; index < form->ListBox1->count(); ++index)
            count +=
                form->ListBox1->Entry(index)->Item()->LatestJob != before[static_cast<std::size_t>(index)];
        return count;
    };
    form->ListRefresh().MoveClock(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return searchedAgain() > 0 && states(TEntryState::Failed) == 5; }));
    EXPECT_EQ(searchedAgain(), 1);

    // Back: the next retry succeeds and the others follow at once, the interval being off.
    site.reset();
    SimulatorOptions working;
    working.port = port;
    site = std::make_unique<SiteSimulator>(working);
    form->ListRefresh().MoveClock(std::chrono::minutes(30));
    ASSERT_TRUE(waitUntil([&] { return states(TEntryState::Done) == 5; }));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Сайт снова отвечает"));
    EXPECT_EQ(site->searches(), 5u);

    // Gone altogether: the connections refused count as well, and each entry keeps its known status
    // under a small failure mark, not the bare one.
    site.reset();
    form->N4Click(form->N4);
    ASSERT_TRUE(waitUntil([&] { return states(TEntryState::Failed) == 5; }));
    EXPECT_TRUE(waitUntil([&] { return form->Label2->text().startsWith(QStringLiteral("Сайт недоступен")); }))
        << form->Label2->text().toStdString();
    const QImage bare = QIcon(QStringLiteral(":/icons/state-failed.png")).pixmap(16, 16).toImage();
    const auto bareMarks = [&] {
        int count = 0;
        for (int index = 0; index < form->ListBox1->count(); ++index)
            count += form->ListBox1->Entry(index)->icon().pixmap(16, 16).toImage() == bare ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return bareMarks() == 0; })) << bareMarks();
    form.reset();
}

} // namespace
