// Where each item stands, in the real window: the status marks and tooltips, what changed since the
// user last looked, the summary, and the statuses kept across a restart. The simulated site moves its
// items along quickly, each to the end its last digit decides.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ItemStatuses.h"
#include "SiteSimulator.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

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
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(VERSION_CARRIER), Folder.filePath(QStringLiteral("rpo-tracker"))));
        std::ofstream(Folder.filePath(QStringLiteral("rpo-tracker.ini")).toStdString())
            << "[Site]\nHost=" << Simulator.host() << "\nLogin=demo\nPassword=Demo1234\nKeychain=no\n";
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

    void open() {
        Form = std::make_unique<TForm1>(Folder.filePath(QStringLiteral("rpo-tracker")));
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    TListEntry& entry(int index) const { return *Form->ListBox1->Entry(index); }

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

    // Adds the identifiers, lets every story reach its end and searches them all again.
    void searchEveryStatusToItsEnd() {
        QStringList identifiers;
        for (const Expected& expected : EveryStatus)
            identifiers << expected.identifier;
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
    // Not delivered, awaiting, returning, in transit, no data, delivered, returned, lost.
    const std::vector<char> groupOrder{'3', '2', '4', '5', '0', '1', '6'};
    qsizetype previous = -1;
    for (const char digit : groupOrder) {
        const qsizetype at = page.indexOf(QStringLiteral("RA12345678%1RU").arg(QLatin1Char(digit)));
        ASSERT_GE(at, 0) << digit;
        EXPECT_GT(at, previous) << digit;
        previous = at;
    }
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

} // namespace
