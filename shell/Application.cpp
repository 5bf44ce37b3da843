#include "Application.h"

#include <exception>

#include <QLibraryInfo>
#include <QTranslator>

#include "messages/MessageBoxes.h"
#include "view/ViewRendering.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The interface is Russian whatever the system's language, Qt's own words included: the entry
    // field's menu, the file and print dialogs, the page's alerts. Without the catalogues (another
    // distribution's packages) those stay as Qt has them.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& catalogue : {QStringLiteral("qtbase_ru"), QStringLiteral("qtwebengine_ru")}) {
        auto* translator = new QTranslator(this);
        if (translator->load(catalogue, folder))
            installTranslator(translator);
        else
            delete translator;
    }
    chooseViewRendering();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showExceptionBox(QString::fromUtf8(error.what()));
    } catch (...) {
        showExceptionBox(QString());
    }
    return false;
}
