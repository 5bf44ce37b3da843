// The web view: local pages to ready state 4, locked down, printed without a dialog.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QPrinterInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "WebBrowser.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;

namespace {

class WebView : public testing::Test {
protected:
    QString write(const QString& name, const std::string& bytes) {
        const QString path = Folder.filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }

    bool show(const QString& urlOrPath) {
        Browser.Navigate(urlOrPath);
        return waitUntil([&] { return Browser.ReadyState() == TWebBrowser::ReadyStateComplete; });
    }

    QString text() {
        QString result;
        bool delivered = false;
        Browser.RequestPlainText([&](const QString& pageText) {
            result = pageText;
            delivered = true;
        });
        EXPECT_TRUE(waitUntil([&] { return delivered; }));
        return result;
    }

    QTemporaryDir Folder;
    TWebBrowser Browser;
};

// "История" and "Вручение" in windows-1251, as the result files are written.
const std::string Cp1251Page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                               "charset=windows-1251\"></head><body><p>\xC8\xF1\xF2\xEE\xF0\xE8\xFF: "
                               "\xC2\xF0\xF3\xF7\xE5\xED\xE8\xE5</p></body></html>";

TEST_F(WebView, LoadsALocalWindows1251PageToReadyStateComplete) {
    EXPECT_EQ(Browser.ReadyState(), 0);
    ASSERT_TRUE(show(write(QStringLiteral("X 1.html"), Cp1251Page)));
    EXPECT_EQ(text(), QStringLiteral("История: Вручение"));
    EXPECT_EQ(Browser.LocalFile(), Folder.filePath(QStringLiteral("X 1.html")));

    ASSERT_TRUE(show(QStringLiteral("about:blank")));
    EXPECT_TRUE(text().isEmpty());
    EXPECT_TRUE(Browser.LocalFile().isEmpty());
}

TEST_F(WebView, OnlyTheLatestNavigationCompletesTheReadyState) {
    const QString first = write(QStringLiteral("first.html"), "<p>first</p>");
    const QString second = write(QStringLiteral("second.html"), "<p>second</p>");
    Browser.Navigate(first);
    Browser.Navigate(second);
    ASSERT_TRUE(waitUntil([&] { return Browser.ReadyState() == TWebBrowser::ReadyStateComplete; }));
    EXPECT_EQ(text(), QStringLiteral("second"));
}

TEST_F(WebView, APageCannotReadOtherLocalFiles) {
    write(QStringLiteral("secret.txt"), "SECRET");
    const QString page = write(QStringLiteral("probe.html"),
                               "<body><p id=r>pending</p><script>"
                               "var out = document.getElementById('r'); var request = new XMLHttpRequest();"
                               "request.onload = () => { out.textContent = 'read ' + request.responseText; };"
                               "request.onerror = () => { out.textContent = 'blocked'; };"
                               "try { request.open('GET', 'secret.txt'); request.send(); }"
                               "catch (e) { out.textContent = 'blocked'; }"
                               "</script></body>");
    ASSERT_TRUE(show(page));
    QString outcome;
    ASSERT_TRUE(waitUntil([&] {
        outcome = text();
        return outcome != QStringLiteral("pending");
    }));
    EXPECT_EQ(outcome, QStringLiteral("blocked"));
}

TEST_F(WebView, PrintsToAPdfFileWhereThereIsNoPrinter) {
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    ASSERT_TRUE(show(write(QStringLiteral("page.html"), Cp1251Page)));
    QSignalSpy printed(&Browser, &TWebBrowser::printedToPdf);
    const QString pdf = Folder.filePath(QStringLiteral("page.pdf"));
    Browser.Print(pdf);
    ASSERT_TRUE(waitUntil([&] { return printed.count() == 1; }));
    EXPECT_EQ(printed.at(0).at(0).toString(), pdf);
    EXPECT_TRUE(printed.at(0).at(1).toBool());
    std::ifstream file(pdf.toStdString(), std::ios::binary);
    std::string head(5, '\0');
    file.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

} // namespace
