// Runs N jobs at once against the simulated site (50 ms before every answer, in a process of its own)
// and reports the wall time from the first start to the last final status, its ratio to the time of
// one job, the CPU time per job and the peak memory of the process that runs the jobs.
//
//   job_bench [--runs K] [--peer PROGRAM] [--warm] [--tls] [--store]
//                         every N of 1, 10, 100, 500, 1000 (1, 100, 1000 with a peer or over TLS), K runs
//                         (default 5) each in a fresh process
//   job_bench N [--peer PROGRAM] [--warm] [--tls] [--store]
//                         one measurement of N jobs, as one line
//                         "N wall_ms cpu_ms_per_job maxrss_kb site_cpu_ms_per_job", followed by the
//                         peer's "wall_ms cpu_ms_per_job maxrss_kb site_cpu_ms_per_job" with a peer
//
// A peer is another program doing the same jobs, called as "PROGRAM PORT N OUTDIR" against the same
// simulator right after the jobs of the run have ended; it prints "N wall_ms cpu_ms_per_job". Its peak
// memory and the simulator's CPU time while it runs are measured here. With --warm the process first
// runs one round of N jobs that is not measured, so threads, converters and memory are already in place,
// as in a program that has run jobs before. With --tls the simulator serves over TLS with a certificate
// from an authority it makes at start, which the jobs trust through their CAFile; there is no peer then.
// With --store each ended job's outcome goes to the item store in a fresh SQLite file, through its own
// thread, as the window does; the CPU time then counts until the store has written everything.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SiteSimulator.h"
#include "job/thloadrpo.h"
#include "store/SqliteStore.h"
#include "store/StoreWorker.h"
#include "text/TextRules.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLatency = std::chrono::milliseconds(50);
constexpr auto kDeadline = std::chrono::seconds(120);

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The CPU time another process of ours has used so far.
double cpuSecondsOf(pid_t process) {
    clockid_t clock{};
    timespec now{};
    if (clock_getcpuclockid(process, &clock) != 0 || clock_gettime(clock, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpuSecondsOn(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) {
        return 0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::set<pid_t> threadsOfThisProcess() {
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        threads.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return threads;
}

// The CPU clock of the one thread started since before was taken (Linux's clock of a thread by its id).
std::optional<clockid_t> newThreadClock(const std::set<pid_t>& before) {
    std::optional<clockid_t> clock;
    for (const pid_t thread : threadsOfThisProcess()) {
        if (!before.contains(thread)) {
            if (clock) {
                return std::nullopt; // more than one: none is known to be the store's
            }
            clock = static_cast<clockid_t>((~static_cast<unsigned>(thread) << 3) | 6U);
        }
    }
    return clock;
}

struct Simulator {
    pid_t process = -1;
    std::uint16_t port = 0;
    int keepAlive = -1; // the simulator serves until this pipe closes
};

// Forks the simulator while this process has one thread only. A non-empty caFile makes it serve over TLS
// and write its authority's certificate there.
Simulator startSimulatorProcess(const std::string& caFile) {
    int toParent[2];
    int fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(toParent[0]);
        close(fromParent[1]);
        SiteSimulator::raiseOpenFileLimit();
        SimulatorOptions options;
        options.latency = kLatency;
        options.threads = 1;
        if (!caFile.empty()) {
            options.tls = "on";
            options.caFile = caFile;
        }
        SiteSimulator simulator(options);
        const std::uint16_t port = simulator.port();
        if (write(toParent[1], &port, sizeof port) != sizeof port) {
            _exit(1);
        }
        char byte;
        while (read(fromParent[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(toParent[1]);
    close(fromParent[0]);
    Simulator simulator;
    simulator.process = child;
    if (read(toParent[0], &simulator.port, sizeof simulator.port) != sizeof simulator.port) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(1);
    }
    close(toParent[0]);
    simulator.keepAlive = fromParent[1];
    return simulator;
}

// What an ended job brings to the store, as the window sends it.
store::SearchOutcome outcomeOf(const TBarcods& item) {
    store::SearchOutcome outcome;
    outcome.identifier = item.Barcode;
    outcome.endedAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    outcome.succeeded = item.Status.load(std::memory_order_acquire) == bsDone;
    if (item.LatestJob && item.LatestJob->Findings) {
        outcome.history = item.LatestJob->Findings->History;
        outcome.cod = item.LatestJob->Findings->Cod;
    }
    return outcome;
}

struct Figures {
    int jobs = 0;
    double wallMs = 0;
    double cpuMsPerJob = 0;
    long peakKb = 0;
    double siteCpuMsPerJob = 0;
};

// Runs one round of jobs in this process; returns false when a job failed or they did not end in time.
bool runJobs(int jobs, const std::u16string& host, const std::u16string& caFile,
             const std::filesystem::path& folder, int round, store::StoreWorker* store, Figures& figures) {
    std::vector<std::shared_ptr<TBarcods>> items;
    for (int i = 0; i < jobs; ++i) {
        auto item = std::make_shared<TBarcods>();
        // Even last digit: every page carries cash on delivery, so every job makes all three requests.
        item->Barcode = text::fromUtf8(std::to_string(10000000000000LL + 2LL * i));
        item->FileName = text::fromUtf8(
            (folder / ("item" + std::to_string(i) + "-" + std::to_string(round) + ".html")).string());
        items.push_back(std::move(item));
    }

    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    for (const auto& item : items) {
        loadrpo::Start({.Barcode = item->Barcode,
                        .Host = host,
                        .Login = u"abcd",
                        .Password = u"Secret12",
                        .CAFile = caFile,
                        .Item = item,
                        .ResultPath = item->FileName,
                        .End = NewLatestJob(*item, host)});
    }
    // Final statuses stay final, so each poll resumes at the first job not seen ended: the watching
    // costs next to nothing of the CPU time measured, however many jobs there are.
    std::size_t next = 0;
    auto ended = [&] {
        while (next < items.size()) {
            const std::int32_t status = items[next]->Status.load(std::memory_order_acquire);
            if (status != bsDone && status != bsFailed) {
                return false;
            }
            if (store) {
                store->Record(outcomeOf(*items[next]));
            }
            ++next;
        }
        return true;
    };
    while (!ended()) {
        if (Clock::now() - start > kDeadline) {
            std::fprintf(stderr, "jobs did not end in time\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const auto wall = Clock::now() - start;
    int failed = 0;
    for (const auto& item : items) {
        failed += item->Status.load() == bsFailed ? 1 : 0;
    }

    // CPU time counts until every worker has let go of its item, so the jobs' last steps are in.
    std::vector<std::weak_ptr<TBarcods>> watches(items.begin(), items.end());
    items.clear();
    next = 0;
    auto released = [&] {
        while (next < watches.size() && watches[next].expired()) {
            ++next;
        }
        return next == watches.size();
    };
    while (!released()) {
        if (Clock::now() - start > kDeadline) {
            std::fprintf(stderr, "workers did not end in time\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (failed > 0) {
        std::fprintf(stderr, "%d of %d jobs failed\n", failed, jobs);
        return false;
    }
    if (store) {
        store->Flush();
    }
    figures.jobs = jobs;
    figures.wallMs = std::chrono::duration<double, std::milli>(wall).count();
    figures.cpuMsPerJob = (cpuSeconds() - cpuBefore) * 1000.0 / jobs;
    return true;
}

struct Peer {
    pid_t process = -1;
    int go = -1;     // a byte here makes it start
    int output = -1; // its standard output
};

// Forks the process that becomes the peer, "PROGRAM PORT N OUTDIR", as soon as it is told to start.
// It is forked while this process is still small, because the peak memory that the kernel reports for
// a process counts what it inherited before it started the program.
Peer forkPeer(const std::string& program, const Simulator& simulator, int jobs,
              const std::filesystem::path& folder) {
    int go[2];
    int output[2];
    if (pipe(go) != 0 || pipe(output) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::string port = std::to_string(simulator.port);
    const std::string count = std::to_string(jobs);
    const std::string outdir = folder.string();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        close(go[1]);
        close(output[0]);
        close(simulator.keepAlive);
        char byte;
        if (read(go[0], &byte, 1) != 1) {
            _exit(0); // not wanted after all
        }
        close(go[0]);
        dup2(output[1], STDOUT_FILENO);
        close(output[1]);
        execl(program.c_str(), program.c_str(), port.c_str(), count.c_str(), outdir.c_str(),
              static_cast<char*>(nullptr));
        std::perror(program.c_str());
        _exit(127);
    }
    close(go[0]);
    close(output[1]);
    return Peer{child, go[1], output[0]};
}

// Starts the peer, reads its line and takes its peak memory from the kernel's account of it.
bool runPeer(const Peer& peer, int jobs, Figures& figures) {
    const char byte = 1;
    if (write(peer.go, &byte, 1) != 1) {
        return false;
    }
    close(peer.go);
    std::string line;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(peer.output, buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(peer.output);
    int status = 0;
    rusage usage{};
    if (wait4(peer.process, &status, 0, &usage) != peer.process || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the peer failed\n");
        return false;
    }
    int reported = 0;
    if (std::sscanf(line.c_str(), "%d %lf %lf", &reported, &figures.wallMs, &figures.cpuMsPerJob) != 3 ||
        reported != jobs) {
        std::fprintf(stderr, "the peer printed \"%s\"\n", line.c_str());
        return false;
    }
    figures.jobs = jobs;
    figures.peakKb = usage.ru_maxrss;
    return true;
}

// One measurement in this process: the jobs, then the peer if there is one, each against the same
// simulator.
int measure(int jobs, const std::optional<std::string>& peer, bool warm, bool tls, bool withStore) {
    const auto folder = std::filesystem::temp_directory_path() / ("job-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "peer");
    const std::string caFile = tls ? (folder / "authority.pem").string() : std::string();
    const Simulator simulator = startSimulatorProcess(caFile);
    SiteSimulator::raiseOpenFileLimit();
    const std::u16string host =
        text::fromUtf8((tls ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(simulator.port));
    std::optional<Peer> peerProcess;
    if (peer) {
        peerProcess = forkPeer(*peer, simulator, jobs, folder / "peer");
    }

    std::unique_ptr<store::StoreWorker> store;
    std::optional<clockid_t> storeClock;
    if (withStore) {
        const auto file = folder / "rpo-tracker.db";
        const std::set<pid_t> before = threadsOfThisProcess();
        store = std::make_unique<store::StoreWorker>([file] { return store::SqliteStore::Open(file, 0); },
                                                     store::StoreWorker::Listeners{});
        store->Flush(); // opened before the jobs start
        storeClock = newThreadClock(before);
    }
    Figures ours;
    if (warm && !runJobs(jobs, host, text::fromUtf8(caFile), folder, 0, store.get(), ours)) {
        return 1;
    }
    double siteBefore = cpuSecondsOf(simulator.process);
    const double storeBefore = storeClock ? cpuSecondsOn(*storeClock) : 0;
    if (!runJobs(jobs, host, text::fromUtf8(caFile), folder, 1, store.get(), ours)) {
        return 1;
    }
    if (storeClock) {
        // Beside the difference to a run without the store: the store's own thread, which that
        // difference holds together with the queueing on this thread and the load of the moment.
        std::fprintf(stderr, "store thread: %.4f ms CPU per job\n",
                     (cpuSecondsOn(*storeClock) - storeBefore) * 1000.0 / jobs);
    }
    store.reset();
    ours.peakKb = peakKilobytes();
    ours.siteCpuMsPerJob = (cpuSecondsOf(simulator.process) - siteBefore) * 1000.0 / jobs;

    Figures theirs;
    if (peer) {
        siteBefore = cpuSecondsOf(simulator.process);
        if (!runPeer(*peerProcess, jobs, theirs)) {
            return 1;
        }
        theirs.siteCpuMsPerJob = (cpuSecondsOf(simulator.process) - siteBefore) * 1000.0 / jobs;
    }
    close(simulator.keepAlive);
    waitpid(simulator.process, nullptr, 0);
    std::filesystem::remove_all(folder);

    std::printf("%d %.1f %.3f %ld %.3f", jobs, ours.wallMs, ours.cpuMsPerJob, ours.peakKb,
                ours.siteCpuMsPerJob);
    if (peer) {
        std::printf(" %.1f %.3f %ld %.3f", theirs.wallMs, theirs.cpuMsPerJob, theirs.peakKb,
                    theirs.siteCpuMsPerJob);
    }
    std::printf("\n");
    return 0;
}

struct Options {
    std::optional<int> jobs; // one measurement
    int runs = 5;
    std::optional<std::string> peer;
    bool warm = false;
    bool tls = false;
    bool store = false;
};

// Runs this program for one N in a fresh process and reads its line.
bool measureInChild(const char* self, const Options& options, int jobs, Figures& ours, Figures& theirs) {
    std::string command = std::string(self) + " " + std::to_string(jobs);
    if (options.peer) {
        command += " --peer '" + *options.peer + "'";
    }
    if (options.warm) {
        command += " --warm";
    }
    if (options.tls) {
        command += " --tls";
    }
    if (options.store) {
        command += " --store";
    }
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        return false;
    }
    int read = std::fscanf(output, "%d %lf %lf %ld %lf", &ours.jobs, &ours.wallMs, &ours.cpuMsPerJob,
                           &ours.peakKb, &ours.siteCpuMsPerJob);
    bool complete = read == 5;
    if (options.peer) {
        read = std::fscanf(output, "%lf %lf %ld %lf", &theirs.wallMs, &theirs.cpuMsPerJob, &theirs.peakKb,
                           &theirs.siteCpuMsPerJob);
        complete = complete && read == 4;
    }
    return pclose(output) == 0 && complete;
}

// The figures of the run with the median wall time, with the highest peak of all runs.
Figures medianOf(std::vector<Figures> results) {
    std::sort(results.begin(), results.end(),
              [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
    Figures median = results[results.size() / 2];
    for (const auto& figures : results) {
        median.peakKb = std::max(median.peakKb, figures.peakKb);
    }
    return median;
}

int table(const char* self, const Options& options) {
    std::printf("%6s %10s %7s %12s %9s %17s", "N", "wall ms", "ratio", "CPU ms/job", "peak MB",
                "site CPU ms/job");
    if (options.peer) {
        std::printf(" | %10s %12s %9s %17s", "peer wall", "peer CPU", "peer MB", "site CPU (peer)");
    }
    std::printf("\n");
    const std::vector<int> counts = options.peer || options.tls ? std::vector<int>{1, 100, 1000}
                                                                : std::vector<int>{1, 10, 100, 500, 1000};
    double single = 0;
    for (const int jobs : counts) {
        std::vector<Figures> ours;
        std::vector<Figures> theirs;
        for (int run = 0; run < options.runs; ++run) {
            Figures mine;
            Figures peer;
            if (!measureInChild(self, options, jobs, mine, peer)) {
                std::fprintf(stderr, "measurement of N=%d failed\n", jobs);
                return 1;
            }
            ours.push_back(mine);
            theirs.push_back(peer);
        }
        const Figures median = medianOf(ours);
        if (jobs == 1) {
            single = median.wallMs;
        }
        std::printf("%6d %10.1f %7.2f %12.3f %9.1f %17.3f", jobs, median.wallMs, median.wallMs / single,
                    median.cpuMsPerJob, static_cast<double>(median.peakKb) / 1024.0, median.siteCpuMsPerJob);
        if (options.peer) {
            const Figures peer = medianOf(theirs);
            std::printf(" | %10.1f %12.3f %9.1f %17.3f", peer.wallMs, peer.cpuMsPerJob,
                        static_cast<double>(peer.peakKb) / 1024.0, peer.siteCpuMsPerJob);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--peer" && i + 1 < argc) {
            options.peer = argv[++i];
        } else if (argument == "--warm") {
            options.warm = true;
        } else if (argument == "--tls") {
            options.tls = true;
        } else if (argument == "--store") {
            options.store = true;
        } else if (!argument.empty() && argument[0] != '-') {
            options.jobs = std::max(1, std::atoi(argument.c_str()));
        } else {
            std::fprintf(stderr,
                         "usage: job_bench [N] [--runs K] [--peer PROGRAM] [--warm] [--tls] [--store]\n");
            return 2;
        }
    }
    if (options.tls && options.peer) {
        std::fprintf(stderr,
                     "job_bench: a peer speaks plain HTTP only; --tls and --peer do not go together\n");
        return 2;
    }
    if (options.jobs) {
        return measure(*options.jobs, options.peer, options.warm, options.tls, options.store);
    }
    return table(argv[0], options);
}
