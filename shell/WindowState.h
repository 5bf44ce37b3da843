#pragma once

#include <map>

#include <QString>

class QWidget;
class TFormLayout;
class TListBox;

// How the user left the window: its place and size (maximised or not), the list's width, its columns
// and sort, the folder the file dialogs were last in. Kept in the settings file's [Window] section; a
// key is written only once its value differs from the one read (or, for a key the file lacks, from the
// window as it first showed), and the file is replaced as a whole as for any setting. Without the section
// the window starts as designed.
class TWindowState {
public:
    explicit TWindowState(QString settingsFile);

    // Before the first show: what the file holds is applied.
    void Restore(QWidget& form, TFormLayout& layout, TListBox& list);
    // Whether the file gave the window's place and size.
    bool Restored() const { return Known.contains(QStringLiteral("Geometry")); }
    // Once the window has shown: its state then is what an absent key stands for.
    void Shown(const QWidget& form, const TFormLayout& layout, const TListBox& list);
    // Writes what changed; nothing when nothing did.
    void Save(const QWidget& form, const TFormLayout& layout, const TListBox& list);

    // The folder the file dialogs open in, and the one they were last left in.
    QString& Folder() { return DialogFolder; }

private:
    std::map<QString, QString> Now(const QWidget& form, const TFormLayout& layout,
                                   const TListBox& list) const;

    QString SettingsFile;
    // What the file holds, or what an absent key stands for.
    std::map<QString, QString> Known;
    QString DialogFolder;
    bool Baseline = false;
};
