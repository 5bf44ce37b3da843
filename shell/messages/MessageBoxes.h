#pragma once

#include <QString>

// The program's two message boxes, modal, titled with the executable's name without extension.

// The standard exception box: the message, an error icon and an OK button. A "." is added to a message
// whose last character sorts after "." (one that does not already end in a full stop or the like).
void showExceptionBox(const QString& message);

// The plain message dialog: the text and an OK button, no icon.
void showPlainMessage(const QString& text);
