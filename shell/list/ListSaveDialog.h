#pragma once

#include <functional>

#include <QString>

class QWidget;

// Asks where "Сохранить список…" writes the list, as a CSV file or an Excel workbook by the type chosen,
// and passes the file to chosen while the dialog is still there; nothing when the user cancels.
void chooseListFile(QWidget* window, const std::function<void(const QString&)>& chosen);
