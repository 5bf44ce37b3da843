#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

// Asks where "Сохранить список…" writes the list, as a CSV file or an Excel workbook by the type chosen,
// and passes the file to chosen while the dialog is still there; nothing when the user cancels. folder:
// where the dialog opens, and where it was left. shownRows: how many rows the list's view shows, when it
// shows other rows or another order than the list's; the dialog then offers them alone, and chosen hears
// whether the user took them.
void chooseListFile(QWidget* window, QString& folder, std::optional<int> shownRows,
                    const std::function<void(const QString&, bool shownOnly)>& chosen);
