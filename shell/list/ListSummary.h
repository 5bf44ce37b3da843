#pragma once

#include <QObject>
#include <QString>

#include "store/ItemRecord.h"
#include "summary/SummaryPage.h"

class TItemStatuses;
class TTrackingList;

// What the summary shows of an entry whose item the store knows as record.
summary::SummaryEntry summaryEntryOf(const store::ItemRecord& record, int failedSearchesInRow = 0);

// "Сводка": the whole list's summary page, made from the store's records on the store's thread and
// written into the scratch folder as summary.html (replaced as a whole, like the result files), then
// handed to the window to show.
class TListSummary : public QObject {
    Q_OBJECT

public:
    TListSummary(const TTrackingList& list, TItemStatuses& statuses, QObject* parent);

    // Where summary.html goes, without a trailing separator.
    void SetFolder(const QString& folder) { Folder = folder; }
    // Makes the summary of the list as it is now; ready or failed tells how it went.
    void Make();

    static QString FileName() { return QStringLiteral("summary.html"); }

signals:
    void ready(const QString& filePath);
    void failed(const QString& words);

private:
    const TTrackingList& List;
    TItemStatuses& Statuses;
    QString Folder;
};
