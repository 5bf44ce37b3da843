#include "WindowState.h"

#include <filesystem>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QWidget>

#include "FormLayout.h"
#include "list/ListBox.h"
#include "settings/SiteSettings.h"

namespace {

// The keys, as the file spells them.
const QString GeometryKey = QStringLiteral("Geometry");
const QString ListWidthKey = QStringLiteral("ListWidth");
const QString ColumnsKey = QStringLiteral("Columns");
const QString FolderKey = QStringLiteral("Folder");

std::filesystem::path pathOf(const QString& file) {
    return std::filesystem::path(file.toStdU16String());
}

QByteArray bytesOf(const QString& value) {
    return QByteArray::fromBase64(value.toLatin1());
}

QString textOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

TWindowState::TWindowState(QString settingsFile) : SettingsFile(std::move(settingsFile)) {}

void TWindowState::Restore(QWidget& form, TFormLayout& layout, TListBox& list) {
    const SiteSettings settings = loadSiteSettings(pathOf(SettingsFile));
    for (const QString& key : {GeometryKey, ListWidthKey, ColumnsKey, FolderKey}) {
        const auto found = settings.Window.find(key.toLower().toStdU16String());
        if (found != settings.Window.end())
            Known[key] = QString::fromStdU16String(found->second);
    }
    if (const auto geometry = Known.find(GeometryKey); geometry != Known.end())
        form.restoreGeometry(bytesOf(geometry->second));
    if (const auto width = Known.find(ListWidthKey); width != Known.end()) {
        bool number = false;
        const int pixels = width->second.toInt(&number);
        if (number)
            layout.SetListWidth(pixels);
    }
    if (const auto columns = Known.find(ColumnsKey); columns != Known.end())
        list.RestoreColumns(bytesOf(columns->second));
    if (const auto folder = Known.find(FolderKey); folder != Known.end() && QDir(folder->second).exists())
        DialogFolder = folder->second;
}

void TWindowState::Shown(const QWidget& form, const TFormLayout& layout, const TListBox& list) {
    if (std::exchange(Baseline, true))
        return;
    // A key the file lacks stands for the window as it first showed: written only once it changes.
    for (auto& [key, value] : Now(form, layout, list))
        Known.try_emplace(key, value);
}

std::map<QString, QString> TWindowState::Now(const QWidget& form, const TFormLayout& layout,
                                             const TListBox& list) const {
    std::map<QString, QString> now{{GeometryKey, textOf(form.saveGeometry())},
                                   {ListWidthKey, QString::number(layout.ListWidth())},
                                   {ColumnsKey, textOf(list.ColumnsState())}};
    if (!DialogFolder.isEmpty())
        now[FolderKey] = DialogFolder;
    return now;
}

void TWindowState::Save(const QWidget& form, const TFormLayout& layout, const TListBox& list) {
    if (!Baseline)
        return;
    std::vector<SiteSettingChange> changes;
    const std::map<QString, QString> now = Now(form, layout, list);
    for (const auto& [key, value] : now) {
        const auto known = Known.find(key);
        if (known != Known.end() && known->second == value)
            continue;
        changes.push_back({key.toStdString(), value.toStdU16String()});
    }
    if (changes.empty())
        return;
    // A file that cannot be written keeps the window's state for the next try, not lost but unsaid: it is
    // no work of the user's.
    if (!saveWindowSettings(pathOf(SettingsFile), changes))
        for (const auto& [key, value] : now)
            Known[key] = value;
}
