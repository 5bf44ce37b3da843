#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QTimer>

class QPixmap;
class QWidget;

// The window as the screen shows it, frame included, on a real display (xcb); elsewhere the window's own
// rendering.
QPixmap framePicture(QWidget& window);
// Saves a picture for the README into RPO_SCREENSHOT_DIR (else the current folder); false when it fails.
bool saveForReadme(const QPixmap& picture, const QString& fileName);

// Processes events until the condition holds or the deadline passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Answers every message box that opens while it lives: records it and presses OK.
class MessageBoxAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    const std::vector<Box>& boxes() const { return Seen; }

private:
    QTimer Poll;
    std::vector<Box> Seen;
};
