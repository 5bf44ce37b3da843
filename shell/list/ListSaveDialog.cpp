/*
 * Runs a modal file dialog for saving the list and, once the user accepts, calls chosen before
 * returning, while the dialog on the stack still exists.
 */
#include "list/ListSaveDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>

void chooseListFile(QWidget* window, QString& folder, std::optional<int> shownRows,
                    const std::function<void(const QString&, bool shownOnly)>& chosen) {
    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString workbook = QStringLiteral("Книга Excel (*.xlsx)");
    QFileDialog dialog(window, QStringLiteral("Сохранить список"),
                       folder.isEmpty() ? QDir::homePath() : folder);
    dialog.setNameFilters({csv, workbook});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // The check box below needs the grid layout of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(QStringLiteral("список.csv"));
    // The type chosen gives a name typed without one its suffix.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, workbook](const QString& filter) {
            // With the workbook type chosen, a typed "итоги" becomes "итоги.xlsx".
            dialog.setDefaultSuffix(filter == workbook ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        });
    // The dialog of our own (not the desktop's) takes a choice below its fields.
    QCheckBox* shownOnly = nullptr;
    if (shownRows) {
        shownOnly = new QCheckBox(
            QStringLiteral("Только показанные строки (%1), в показанном порядке").arg(*shownRows), &dialog);
        // Rows count from 0, so rowCount is the first row past the last; the box spans all
        // columns.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(shownOnly, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        // Set before chosen runs; a cancelled dialog leaves folder untouched.
        folder = dialog.directory().absolutePath();
        // Without shownRows there is no check box, and chosen hears false.
        chosen(dialog.selectedFiles().constFirst(), shownOnly && shownOnly->isChecked());
    }
}
