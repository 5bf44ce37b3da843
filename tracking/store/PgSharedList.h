#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/PgAnnouncements.h"
#include "store/PgConnection.h"
#include "store/SharedList.h"

namespace store {

// The shared list in the PostgreSQL database that holds the items (PgStore). A claim locks the entries it
// takes and skips those another desk's claim holds locked at that moment (FOR UPDATE SKIP LOCKED), so
// desks claiming together neither wait for each other nor get the same entry. Leases run on the server's
// clock, which every desk shares. Every change is announced on kChannel once committed (NOTIFY); a
// PgListener hears it. Each change is one statement, so one round trip (Statements() counts them).
class PgSharedList final : public SharedList {
public:
    // The channel of the announcements (store/PgAnnouncements.h), which the items' notes and statuses
    // share. The payload says what changed: "added", "removed", "claimed" or "released". A call that
    // changes nothing announces nothing.
    static constexpr std::string_view kChannel = pg::kAnnouncementChannel;

    // Connects (a libpq connection string) and brings the database's tables up to this program's version.
    // Throws StoreFailure when the server cannot be reached or refuses, and when a newer program set the
    // database up: its list may work otherwise than this program knows.
    static std::unique_ptr<PgSharedList> Open(const std::string& connection);

    std::vector<SharedEntry> Entries() override;
    int Add(const std::vector<std::u16string>& identifiers) override;
    int Remove(const std::vector<std::u16string>& identifiers) override;
    std::vector<std::u16string> ClaimDue(std::u16string_view desk, int limit, UnixSeconds dueBefore,
                                         std::chrono::milliseconds lease) override;
    bool Release(std::u16string_view identifier, std::u16string_view desk) override;
    std::vector<std::u16string> Hold(std::u16string_view desk, const std::vector<std::u16string>& identifiers,
                                     std::chrono::milliseconds lease) override;

    // The server process of this list's connection, as a notification names its sender: a desk can tell
    // its own changes from the others'.
    int ServerProcess() const;
    // The statements sent so far, each one round trip.
    std::uint64_t Statements() const { return db_.Statements(); }

private:
    explicit PgSharedList(pg::Connection db) : db_(std::move(db)) {}

    // Connects again when the server had gone since the last call.
    void Ready();
    // Runs a statement that changes the list and returns a row for each row it changed, together with the
    // announcement of what when it changed any.
    pg::Result Change(const char* sql, const pg::Params& params, std::string_view what);

    pg::Connection db_;
};

} // namespace store
