#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/TempFolder.h"
#include "store/ItemStore.h"

// The tests' PostgreSQL server and a database of each test's own on it.
//
// Under CTest a fixture starts one throwaway server for the run (scripts/with-postgres --start) and writes
// its connection string into the file that RPO_TEST_DATABASE_FILE names; a test binary run by hand inside
// scripts/with-postgres finds the string in RPO_TEST_DATABASE. Under CTest a missing server fails the
// tests; only a run by hand without either variable skips them.
namespace pgtest {

// Why the tests cannot have a server, for a skip: not empty only outside CTest without a server.
std::string skipReason();

// Tests that need the server: skipped only where skipReason() says so.
class ServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = skipReason(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// Runs work(0) to work(count - 1) on threads of their own, let go at the same moment, as desks that
// start together; returns what each threw as StoreFailure ("" for none).
std::vector<std::string> together(int count, const std::function<void(int)>& work);

// A database of its own on the tests' server, so that tests running at once never meet; dropped at the
// end, with whatever is still connected to it. Throws std::runtime_error when there is no server.
class OwnDatabase {
public:
    OwnDatabase();
    ~OwnDatabase();
    OwnDatabase(const OwnDatabase&) = delete;
    OwnDatabase& operator=(const OwnDatabase&) = delete;

    // The libpq connection string to this database.
    const std::string& connection() const { return connection_; }
    const std::string& name() const { return name_; }
    // The connection string to the server's own test database, as the fixture gave it.
    const std::string& server() const { return server_; }

    // Runs SQL on this database as the test itself, not through the store: the first column of the first
    // row the last statement returned ("" when none, "NULL" for a NULL), or "error: " and the server's words.
    std::string sql(const std::string& statements) const;

private:
    std::string server_;
    std::string name_;
    std::string connection_;
};

// Runs SQL on the connection's database, as OwnDatabase::sql does.
std::string sql(const std::string& connection, const std::string& statements);

// A new PgStore on a database of its own, dropped once the store is destroyed.
std::unique_ptr<store::ItemStore> storeOnOwnDatabase();

// A throwaway server of the test's own, which it stops and starts again (scripts/with-postgres).
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const std::string& connection() const { return connection_; }
    void Stop() { Run("--pause"); }
    void Start() { Run("--resume"); }

private:
    void Run(const char* what);

    TempFolder folder_;
    std::filesystem::path file_;
    std::string connection_;
};

// The processes of a PrivateServer stopped with SIGSTOP while it lives, as a hung host or a network that
// drops every packet leaves them: nothing closes the connections, nothing answers. Thaw sends SIGCONT.
class FrozenServer {
public:
    explicit FrozenServer(const PrivateServer& server);
    ~FrozenServer() { Thaw(); }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;

    // The postmaster and the processes it started (empty when none were found).
    const std::vector<int>& processes() const { return processes_; }
    void Thaw();

private:
    std::vector<int> processes_;
    bool frozen_ = true;
};

} // namespace pgtest
