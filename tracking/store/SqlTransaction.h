#pragma once

namespace store {

// A transaction on a connection of either SQL store, opened by the dialect's begin statement and rolled
// back unless committed. The connection's Execute throws on failure; its RollBackQuietly never does, as
// it runs from the destructor, on a connection that may be gone or rolled back already.
template <typename Connection> class SqlTransaction {
public:
    SqlTransaction(Connection& connection, const char* begin) : connection_(connection) {
        connection_.Execute(begin);
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    ~SqlTransaction() {
        if (open_) {
            connection_.RollBackQuietly();
        }
    }

    void Commit() {
        connection_.Execute("COMMIT");
        open_ = false;
    }

private:
    Connection& connection_;
    bool open_ = true;
};

} // namespace store
