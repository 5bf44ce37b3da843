#pragma once

#include <functional>

#include <QString>

class QWidget;

// A question over the window, titled with the executable's name without extension, modal to the window
// alone and without a nested event loop: yes (the default) or "Отмена". confirmed runs once the user has
// chosen yes, while the window is there.
void askInWindow(QWidget* window, const QString& question, const QString& yes,
                 std::function<void()> confirmed);
