#include "PgTestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unistd.h>

#include "TestPaths.h"
#include "store/PgConnection.h"
#include "store/PgStore.h"

namespace pgtest {
namespace {

constexpr const char* kFixtureFile = "RPO_TEST_DATABASE_FILE";
constexpr const char* kConnection = "RPO_TEST_DATABASE";

// The server's connection string; empty, with why, when there is none.
std::string serverConnection(std::string& why) {
    if (const char* file = std::getenv(kFixtureFile)) {
        std::ifstream in(file);
        std::string line;
        if (!std::getline(in, line) || line.empty()) {
            why = std::string("no PostgreSQL server for the tests: ") + file +
                  " is missing or empty (the fixture's scripts/with-postgres --start failed or did not run)";
        }
        return line;
    }
    if (const char* connection = std::getenv(kConnection); connection != nullptr && *connection != '\0') {
        return connection;
    }
    why = std::string("no PostgreSQL server for the tests: run them through CTest, or inside "
                      "scripts/with-postgres, which sets ") +
          kConnection;
    return {};
}

// Names that no other test, binary or run on the same server takes.
std::string uniqueName() {
    static std::atomic<int> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return "rpo_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(ticks % 1'000'000'007);
}

// The ItemStore of a database of its own: the database goes once the store has gone.
class StoreOnOwnDatabase final : public store::ItemStore {
public:
    StoreOnOwnDatabase() : store_(store::PgStore::Open(database_.connection(), 0).store) {}

    std::vector<store::ItemRecord> Record(const std::vector<store::SearchOutcome>& outcomes) override {
        return store_->Record(outcomes);
    }
    std::vector<store::ItemRecord> Find(const std::vector<std::u16string>& identifiers) override {
        return store_->Find(identifiers);
    }
    std::vector<history::Operation> Operations(std::u16string_view identifier) override {
        return store_->Operations(identifier);
    }
    void MarkSeen(std::u16string_view identifier, std::u16string_view seen) override {
        store_->MarkSeen(identifier, seen);
    }
    void SetNote(std::u16string_view identifier, std::u16string_view note) override {
        store_->SetNote(identifier, note);
    }

private:
    OwnDatabase database_;
    std::unique_ptr<store::ItemStore> store_; // before database_ goes
};

} // namespace

std::string skipReason() {
    std::string why;
    serverConnection(why);
    return std::getenv(kFixtureFile) == nullptr ? why : std::string();
}

std::vector<std::string> together(int count, const std::function<void(int)>& work) {
    std::latch start(count);
    std::vector<std::string> failures(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                work(i);
            } catch (const store::StoreFailure& failure) {
                failures[static_cast<std::size_t>(i)] = failure.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failures;
}

std::string sql(const std::string& connection, const std::string& statements) {
    try {
        store::pg::Connection db = store::pg::Connection::Open(connection);
        const store::pg::Result result = db.Execute(statements.c_str());
        if (result.Rows() == 0) {
            return {};
        }
        return result.IsNull(0, 0) ? "NULL" : result.Utf8(0, 0);
    } catch (const store::StoreFailure& failure) {
        return std::string("error: ") + failure.what();
    }
}

OwnDatabase::OwnDatabase() {
    std::string why;
    server_ = serverConnection(why);
    if (server_.empty()) {
        throw std::runtime_error(why);
    }
    name_ = uniqueName();
    // Later keywords win: the server's string with this database instead of its own.
    connection_ = server_ + " dbname=" + name_;
    if (const std::string made = pgtest::sql(server_, "CREATE DATABASE " + name_); !made.empty()) {
        throw std::runtime_error("cannot create the test's database: " + made);
    }
}

OwnDatabase::~OwnDatabase() {
    // A database left behind goes with the throwaway server at the end of the run.
    pgtest::sql(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

std::string OwnDatabase::sql(const std::string& statements) const {
    return pgtest::sql(connection_, statements);
}

std::unique_ptr<store::ItemStore> storeOnOwnDatabase() {
    return std::make_unique<StoreOnOwnDatabase>();
}

PrivateServer::PrivateServer() : file_(folder_.path() / "connection") {
    Run("--start");
    std::ifstream in(file_);
    std::getline(in, connection_);
}

PrivateServer::~PrivateServer() {
    try {
        Run("--stop");
    } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
    }
}

void PrivateServer::Run(const char* what) {
    const std::string command =
        std::string(TestPaths::WithPostgres) + " " + what + " '" + file_.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

FrozenServer::FrozenServer(const PrivateServer& server) {
    // "host=/tmp/rpo-pg.X port=...": the server's folder holds its postmaster's process number.
    const std::string& connection = server.connection();
    const std::string host = connection.substr(5, connection.find(' ') - 5);
    std::ifstream pidFile(host + "/data/postmaster.pid");
    int postmaster = 0;
    pidFile >> postmaster;
    if (postmaster <= 0) {
        return;
    }
    processes_.push_back(postmaster);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == postmaster) {
            processes_.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    for (const int process : processes_) {
        ::kill(process, SIGSTOP);
    }
}

void FrozenServer::Thaw() {
    if (!std::exchange(frozen_, false)) {
        return;
    }
    for (const int process : processes_) {
        ::kill(process, SIGCONT);
    }
}

} // namespace pgtest
