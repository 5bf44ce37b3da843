/*
 * Keeps the window's list and the shared one in step. On the way out, Open gathers the keys with
 * their notes, names the database and hands it all to the desk. The way back starts at the desk's
 * signals, connected in the constructor: Follow compares the arrived list with the entries here,
 * ShowRecords sends records through the statuses before ShowHere marks the entries, and ShowLink
 * words the link's state for the view. Open finishes in a callback, so the Opening counter decides
 * whether that callback still counts.
 */
#include "team/SharedListFollower.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "list/ItemStatuses.h"
#include "list/ListRefresh.h"
#include "list/TrackingList.h"
#include "store/PgTarget.h"

TSharedListFollower::TSharedListFollower(TSharedDesk& desk, TTrackingList& list, TItemStatuses& statuses,
                                         TListRefresh& refresh, QObject* parent)
    : QObject(parent), Desk(desk), List(list), Statuses(statuses), Refresh(refresh) {
    connect(&Desk, &TSharedDesk::listArrived, this, &TSharedListFollower::Follow);
    connect(&Desk, &TSharedDesk::recordsArrived, this, &TSharedListFollower::ShowRecords);
    connect(&Desk, &TSharedDesk::linkChanged, this, &TSharedListFollower::ShowLink);
    connect(&Desk, &TSharedDesk::failed, this, &TSharedListFollower::Refused);
    connect(&Desk, &TSharedDesk::searchesStopped, this, [this](const QString& words) {
        emit notice(QStringLiteral("Поиск с этого места не удаётся (%1): записи общего списка ищут "
                                   "другие места, их ошибки здесь не записываются в базу")
                        .arg(words));
    });
    connect(&Desk, &TSharedDesk::searchesResumed, this,
            [this] { emit notice(QStringLiteral("Поиск с этого места снова удаётся")); });
}

void TSharedListFollower::Open(const QString& connection) {
    // Counted before the test for an empty connection, so that switching sharing off also cancels
    // an Open still waiting for its notes. Open A takes 1, Open B takes 2; when A's records come,
    // 1 is no longer the current number and A's connection is dropped.
    const int opening = ++Opening;
    if (connection.isEmpty()) {
        Desk.Open({}, {}, {});
        return;
    }
    // Comes before the load: changes the user makes while the notes are being read are then kept
    // for the Open below.
    Desk.Await();
    // The notes come from this desk's store, which may not have told them yet at start: a merge carries
    // each entry with its note.
    Statuses.Load(List.StoreKeys(), [this, opening,
                                     connection](const std::vector<store::ItemRecord>& records) {
        if (opening != Opening)
            return;
        // Points into records, which outlives the map: both are used only within this callback.
        std::unordered_map<std::u16string, const store::ItemRecord*> stored;
        for (const store::ItemRecord& record : records)
            stored.emplace(record.identifier, &record);
        std::vector<store::SharedEntry> shown;
        // The keys are read anew, since the list may have changed while the notes loaded. A key
        // that was not asked for then takes the note its entry holds, or an empty one, and carries
        // no change time.
        for (const std::u16string& key : List.StoreKeys()) {
            const TListEntry* entry = List.EntryOf(key);
            const auto found = stored.find(key);
            if (found != stored.end())
                shown.push_back({key, found->second->note, found->second->noteChangedAt});
            else
                shown.push_back({key, entry && entry->Record ? entry->Record->note : std::u16string()});
        }
        // The database by its server, user and name: another string for the same database (other TLS
        // options, say) keeps the kept list a copy of it.
        const store::pg::ConnectionTarget target = store::pg::describeConnection(connection.toStdString());
        // For example "anna@dbhost/parcels"; the password stays out of it. A string that cannot be
        // parsed gives an empty name.
        const std::string name =
            target.valid ? target.user + '@' + target.host + '/' + target.database : std::string();
        Desk.Open(connection.toStdString(), QString::fromStdString(name).toStdU16String(), std::move(shown));
    });
}

// Works by difference, so a list equal to the one here changes nothing. With A, B, C here and A,
// C, D shared, row 1 (B) is reported gone and D is added.
void TSharedListFollower::Follow(const std::vector<store::SharedEntry>& entries) {
    std::unordered_map<std::u16string, const std::u16string*> notes;
    for (const store::SharedEntry& entry : entries)
        notes.emplace(entry.identifier, &entry.note);
    // Rows are collected in rising order and told in one go after the scan; taking them out during
    // it would shift the numbers of the rows still to be tested.
    std::vector<int> gone;
    for (int row = 0; row < List.Count(); ++row)
        if (!notes.contains(List.StoreKeyAt(row)))
            gone.push_back(row);
    if (!gone.empty())
        emit rowsGone(gone);
    bool added = false;
    std::vector<std::pair<std::u16string, std::u16string>> changedNotes;
    for (const store::SharedEntry& shared : entries) {
        const TListEntry* entry = List.EntryOf(shared.identifier);
        if (!entry) {
            // A new entry starts with the barcode alone; its note, if it has one, goes in with the
            // changed notes below.
            auto item = std::make_shared<TBarcods>();
            item->Barcode = shared.identifier;
            List.Add(QString::fromStdU16String(shared.identifier), item);
            added = true;
        }
        // For an entry just added, the pointer is still null and the note here counts as empty, so
        // a shared note that is not empty is stored for it too. A note cleared elsewhere differs
        // as well and clears the one here.
        const std::u16string noteHere = entry && entry->Record ? entry->Record->note : std::u16string();
        if (noteHere != shared.note)
            changedNotes.emplace_back(shared.identifier, shared.note);
    }
    // This desk's copy: the kept list and the notes in its own store.
    if (added) {
        List.SaveKeptList();
        List.UpdateMarks();
    }
    if (!changedNotes.empty())
        Statuses.SetNotes(changedNotes);
}

void TSharedListFollower::ShowRecords(const std::vector<store::ItemRecord>& records) {
    // The database's "new" is every desk's: what this desk's user saw is not new here.
    Statuses.SeenHere(records, [this](const std::vector<store::ItemRecord>& seen) { ShowHere(seen); });
}

void TSharedListFollower::ShowHere(const std::vector<store::ItemRecord>& records) {
    for (const store::ItemRecord& record : records) {
        // A record may have no entry here, say when the entry was removed meanwhile. It sets no
        // status then, but still goes on with the rest to the signal and the refresh. An entry
        // with a job of its own keeps that job's status.
        TListEntry* entry = List.EntryOf(record.identifier);
        // Searched at another desk: it shows as ended, and its page is searched here when opened.
        if (entry && !entry->Item()->LatestJob && record.known())
            entry->Item()->Status.store(record.lastSearchFailed ? bsFailed : bsDone,
                                        std::memory_order_release);
    }
    emit recordsArrived(records);
    Refresh.Known(records);
    List.UpdateMarks();
}

void TSharedListFollower::ShowLink(TSharedDesk::Link link, const QString& words) {
    Refresh.LinkChanged();
    emit linkShown();
    if (link == TSharedDesk::Link::away) {
        emit notice(QStringLiteral("Нет связи с базой (%1): список — последний прочитанный, изменения "
                                   "будут отправлены, когда база ответит")
                        .arg(words));
    } else if (link == TSharedDesk::Link::newer) {
        emit notice(QStringLiteral("Общая база устроена более новой версией программы и оставлена как "
                                   "есть (%1): список — последний прочитанный, изменения будут "
                                   "отправлены, когда программу обновят")
                        .arg(words));
    } else if (link == TSharedDesk::Link::online && Reconnecting) {
        emit notice(QStringLiteral("Связь с базой восстановлена"));
    }
    // Set last, because the test above needs the state before this change: away and then online
    // gives the notice of return, while the first online after the start gives none.
    Reconnecting = Desk.Away();
}

void TSharedListFollower::Refused(const QString& words) {
    emit notice(QStringLiteral("База данных не приняла изменение: ") + words);
}

QString TSharedListFollower::CaptionEnd(const QString& counts) const {
    // With the link down, "5" becomes "5, нет связи с базой", and empty counts give " — нет связи
    // с базой", so the words join whatever caption stands before them.
    if (!Desk.Away())
        return counts;
    return counts + (counts.isEmpty() ? QStringLiteral(" — ") : QStringLiteral(", ")) +
           (Desk.State() == TSharedDesk::Link::newer ? QStringLiteral("база новее программы")
                                                     : QStringLiteral("нет связи с базой"));
}
