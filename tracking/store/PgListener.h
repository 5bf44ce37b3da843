#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "store/PgConnection.h"

namespace store {

// The announcements of one channel (PostgreSQL's LISTEN and NOTIFY), on a connection of the listener's
// own: a connection that waits for them cannot run anyone's queries. Used from one thread at a time.
class PgListener {
public:
    struct Notification {
        std::string channel;
        std::string payload; // UTF-8
        int sender = 0;      // the announcing connection's server process
    };

    // Connects and listens. Throws StoreFailure when the server cannot be reached or refuses.
    PgListener(const std::string& connection, std::string_view channel);

    // The announcements that came since the last call, waiting up to timeout for the first one: the
    // thread sleeps on the connection's socket until something arrives or the time is up. Empty when
    // nothing came in time. Throws StoreFailure when the connection is lost: announcements made until a
    // new listener listens are not heard, so whoever listens reads the state anew then.
    std::vector<Notification> Wait(std::chrono::milliseconds timeout);

    // The server process of the listener's connection.
    int ServerProcess() const { return db_.ServerProcess(); }
    // The connection's socket, for a caller that waits on it together with other things; once it is
    // readable, Wait(0ms) takes what came.
    int Socket() const { return db_.Socket(); }

private:
    // The announcements libpq has already read.
    std::vector<Notification> Take();

    pg::Connection db_;
};

} // namespace store
