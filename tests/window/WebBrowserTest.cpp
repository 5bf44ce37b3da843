// The web view: local pages to ready state 4, locked down, printed without a dialog.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <QPrinterInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "SiteSimulator.h"
#include "WindowTestSupport.h"
#include "view/WebBrowser.h"

namespace fs = std::filesystem;

namespace {

class WebView : public testing::Test {
protected:
    QString write(const QString& name, const std::string& bytes) {
        const QString path = Folder.filePath(name);
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
        return path;
    }

    bool show(const QString& urlOrPath, const QString& imageSite = QString()) {
        Browser.Navigate(urlOrPath, imageSite);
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

    QVariant script(const QString& code) {
        QVariant result;
        bool delivered = false;
        Browser.RunScript(code, [&](const QVariant& value) {
            result = value;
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

// The page builder's absolute image links ("http:\\host/images/...") load from the page's own site,
// with GET and without cookies; nothing else of the page reaches any server.
TEST_F(WebView, LoadsTheImagesOfThePagesSiteAndNothingElse) {
    SiteSimulator site, other;
    const std::string host = site.host();
    const QString first = write(QStringLiteral("first.html"),
                                "<body><img id=logo src=\"http:\\\\" + host +
                                    "/images/logo.gif\">"
                                    "<img src=\"http://" +
                                    other.host() +
                                    "/images/logo.gif\">" // another host
                                    "<img src=\"http://" +
                                    host +
                                    "/css/logo.gif\">" // another path
                                    "<img src=\"http://" +
                                    host +
                                    "/images/../jsp/index.jsp\">" // out of the folder
                                    "<link rel=stylesheet href=\"http://" +
                                    host +
                                    "/images/a.css\">" // not an image
                                    "<iframe src=\"http://" +
                                    host +
                                    "/images/spacer.gif\"></iframe>" // not an image either
                                    "<script>fetch('http://" +
                                    host +
                                    "/images/spacer.gif').catch(() => {});"
                                    "var post = new XMLHttpRequest(); post.open('POST', 'http://" +
                                    host +
                                    "/images/spacer.gif');"
                                    "post.send('x');</script></body>");
    ASSERT_TRUE(show(first, QString::fromStdString(host)));
    ASSERT_TRUE(waitUntil(
        [&] { return script(QStringLiteral("document.getElementById('logo').naturalWidth")).toInt() > 0; }));
    EXPECT_EQ(site.requests("/images/logo.gif"), 1u);

    // The image's answer set a cookie: the next image goes without it.
    const QString second = write(QStringLiteral("second.html"), "<body><img id=rates src=\"http:\\\\" + host +
                                                                    "/images/rates.gif\"></body>");
    ASSERT_TRUE(show(second, QString::fromStdString(host)));
    ASSERT_TRUE(waitUntil(
        [&] { return script(QStringLiteral("document.getElementById('rates').naturalWidth")).toInt() > 0; }));
    EXPECT_EQ(site.requests("/images/rates.gif"), 1u);
    EXPECT_EQ(site.requestsWithCookie("/images/rates.gif"), 0u);

    // A page without a site gets no image at all.
    ASSERT_TRUE(show(write(QStringLiteral("third.html"),
                           "<body><img src=\"http://" + host + "/images/spacer.gif\"></body>")));
    ASSERT_TRUE(show(QStringLiteral("about:blank")));

    for (const char* path : {"/css/logo.gif", "/jsp/index.jsp", "/images/a.css", "/images/spacer.gif"})
        EXPECT_EQ(site.requests(path), 0u) << path;
    EXPECT_EQ(other.requests("/images/logo.gif"), 0u);
}

// The view, its page and its profile may report while they go: nothing may reach the half-destroyed
// wrapper (AddressSanitizer watches this test).
TEST(WebViewTeardown, DestroyingTheViewInTheMiddleOfLoadsIsSafe) {
    QTemporaryDir folder;
    const QString page = folder.filePath(QStringLiteral("page.html"));
    std::ofstream(page.toStdString()) << "<p>page</p><script>while (true) {}</script>";
    for (int round = 0; round < 2; ++round) {
        auto browser = std::make_unique<TWebBrowser>();
        browser->Navigate(page);
        browser->Navigate(QStringLiteral("about:blank"));
        browser->Navigate(page);
        if (round == 1)
            waitUntil([&] { return false; }, std::chrono::milliseconds(300));
        browser.reset();
    }
    waitUntil([&] { return false; }, std::chrono::milliseconds(300));
}

TEST_F(WebView, StopEndsALoadThatNeverCompletes) {
    Browser.Navigate(write(QStringLiteral("hung.html"), "<p>hung</p><script>while (true) {}</script>"));
    EXPECT_FALSE(waitUntil([&] { return Browser.ReadyState() == TWebBrowser::ReadyStateComplete; },
                           std::chrono::milliseconds(500)));
    Browser.Stop();
    EXPECT_EQ(Browser.ReadyState(), TWebBrowser::ReadyStateComplete);
    ASSERT_TRUE(show(write(QStringLiteral("next.html"), "<p>next</p>")));
    EXPECT_EQ(text(), QStringLiteral("next"));
}

TEST_F(WebView, PrintsToAPdfFileWhereThereIsNoPrinter) {
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    ASSERT_TRUE(show(write(QStringLiteral("page.html"), Cp1251Page)));
    QSignalSpy printed(&Browser, &TWebBrowser::printedToPdf);
    const QString pdf = Folder.filePath(QStringLiteral("page.pdf"));
    Browser.PrintToPdf(pdf);
    ASSERT_TRUE(waitUntil([&] { return printed.count() == 1; }));
    EXPECT_EQ(printed.at(0).at(0).toString(), pdf);
    EXPECT_TRUE(printed.at(0).at(1).toBool());
    std::ifstream file(pdf.toStdString(), std::ios::binary);
    std::string head(5, '\0');
    file.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

} // namespace
