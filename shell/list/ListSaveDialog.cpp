#include "list/ListSaveDialog.h"

#include <QDir>
#include <QFileDialog>

void chooseListFile(QWidget* window, const std::function<void(const QString&)>& chosen) {
    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString workbook = QStringLiteral("Книга Excel (*.xlsx)");
    QFileDialog dialog(window, QStringLiteral("Сохранить список"), QDir::homePath());
    dialog.setNameFilters({csv, workbook});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(QStringLiteral("список.csv"));
    // The type chosen gives a name typed without one its suffix.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, workbook](const QString& filter) {
            dialog.setDefaultSuffix(filter == workbook ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen(dialog.selectedFiles().constFirst());
}
