/*
 * Listens on one PostgreSQL channel and hands out its announcements in batches. The constructor
 * opens the connection and sends LISTEN. After that, Wait alternates between sleeping on the
 * socket and letting libpq read from it, while Take empties libpq's queue into the batch returned.
 */
#include "store/PgListener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <libpq-fe.h>
#include <poll.h>

namespace store {

PgListener::PgListener(const std::string& connection, std::string_view channel)
    : db_(pg::Connection::Open(connection)) {
    // LISTEN takes no parameters: the channel goes in as an identifier, quoted by libpq.
    const std::unique_ptr<char, decltype(&PQfreemem)> quoted(
        PQescapeIdentifier(db_.Handle(), channel.data(), channel.size()), &PQfreemem);
    // PQescapeIdentifier gives null on failure, such as a name that is not valid in the client
    // encoding.
    if (!quoted) {
        db_.Fail("quoting the channel's name");
    }
    db_.Execute(("LISTEN " + std::string(quoted.get())).c_str());
}

std::vector<PgListener::Notification> PgListener::Take() {
    std::vector<Notification> taken;
    while (PGnotify* notify = PQnotifies(db_.Handle())) {
        taken.push_back({notify->relname, notify->extra, notify->be_pid});
        PQfreemem(notify);
    }
    return taken;
}

std::vector<PgListener::Notification> PgListener::Wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // Looked at before sleeping: libpq may have queued announcements already, and the socket need
    // not become readable again for those.
    std::vector<Notification> taken = Take();
    const Clock::time_point deadline = Clock::now() + timeout;
    while (taken.empty()) {
        const int socket = PQsocket(db_.Handle());
        if (socket < 0) {
            db_.Fail("waiting for announcements");
        }
        // Rounded up, as 0.4 ms cut to 0 would make the loop spin; kept from going negative, which
        // poll takes as no time limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd waiting{socket, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            throw pg::PgFailure({}, std::string("waiting for announcements: ") + std::strerror(errno));
        }
        if (ready > 0) {
            // Whatever came (announcements, or the server's goodbye): read it, without waiting for more.
            if (PQconsumeInput(db_.Handle()) == 0) {
                db_.Fail("waiting for announcements");
            }
            // Can still be empty when what came held no complete announcement; the loop then
            // sleeps for the time left.
            taken = Take();
        }
        // Checked after the poll, so a timeout of 0 still reads once. An interrupted poll also
        // comes here.
        if (Clock::now() >= deadline) {
            break;
        }
    }
    return taken;
}

} // namespace store
