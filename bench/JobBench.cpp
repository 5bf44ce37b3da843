// Runs N jobs at once against the simulated site (50 ms before every answer, in a process of its own)
// and reports the wall time from the first start to the last final status, its ratio to the time of
// one job, the CPU time per job and the peak memory of the process that runs the jobs.
//
//   job_bench [--runs K]  every N of 1, 10, 100, 500, 1000, K runs (default 5) each in a fresh process
//   job_bench N           one measurement of N jobs, as one line
//                         "N wall_ms cpu_ms_per_job maxrss_kb site_cpu_ms_per_job"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SiteSimulator.h"
#include "TextRules.h"
#include "thloadrpo.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLatency = std::chrono::milliseconds(50);
constexpr auto kDeadline = std::chrono::seconds(120);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Forks the simulator while this process has one thread only; it serves until the pipe closes.
std::uint16_t startSimulatorProcess(int& keepAlive) {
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
    std::uint16_t port = 0;
    if (read(toParent[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(1);
    }
    close(toParent[0]);
    keepAlive = fromParent[1];
    return port;
}

// One measurement in this process.
int measure(int jobs) {
    int keepAlive = -1;
    const std::uint16_t port = startSimulatorProcess(keepAlive);
    SiteSimulator::raiseOpenFileLimit();
    const std::u16string host = text::fromUtf8("127.0.0.1:" + std::to_string(port));
    const auto folder = std::filesystem::temp_directory_path() / ("job-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);

    std::vector<std::shared_ptr<TBarcods>> items;
    for (int i = 0; i < jobs; ++i) {
        auto item = std::make_shared<TBarcods>();
        // Even last digit: every page carries cash on delivery, so every job makes all three requests.
        item->Barcode = text::fromUtf8(std::to_string(10000000000000LL + 2LL * i));
        item->FileName = text::fromUtf8((folder / ("item" + std::to_string(i) + ".html")).string());
        item->JobsStarted = 1;
        items.push_back(std::move(item));
    }

    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    for (const auto& item : items) {
        loadrpo::Start(item->Barcode, host, u"abcd", u"Secret12", item, 1);
    }
    auto ended = [&] {
        for (const auto& item : items) {
            const std::int32_t status = item->Status.load(std::memory_order_acquire);
            if (status != bsDone && status != bsFailed) {
                return false;
            }
        }
        return true;
    };
    while (!ended()) {
        if (Clock::now() - start > kDeadline) {
            std::fprintf(stderr, "jobs did not end in time\n");
            return 1;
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
    while (std::any_of(watches.begin(), watches.end(), [](const auto& watch) { return !watch.expired(); })) {
        if (Clock::now() - start > kDeadline) {
            std::fprintf(stderr, "workers did not end in time\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double cpu = cpuSeconds() - cpuBefore;
    close(keepAlive);
    wait(nullptr);
    rusage site{};
    getrusage(RUSAGE_CHILDREN, &site);
    const double siteCpu = static_cast<double>(site.ru_utime.tv_sec + site.ru_stime.tv_sec) +
                           static_cast<double>(site.ru_utime.tv_usec + site.ru_stime.tv_usec) / 1e6;
    std::filesystem::remove_all(folder);
    if (failed > 0) {
        std::fprintf(stderr, "%d of %d jobs failed\n", failed, jobs);
        return 1;
    }
    std::printf("%d %.1f %.3f %ld %.3f\n", jobs, std::chrono::duration<double, std::milli>(wall).count(),
                cpu * 1000.0 / jobs, peakKilobytes(), siteCpu * 1000.0 / jobs);
    return 0;
}

struct Figures {
    int jobs = 0;
    double wallMs = 0;
    double cpuMsPerJob = 0;
    long peakKb = 0;
    double siteCpuMsPerJob = 0;
};

// Runs this program for one N in a fresh process and reads its line.
bool measureInChild(const char* self, int jobs, Figures& figures) {
    const std::string command = std::string(self) + " " + std::to_string(jobs);
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        return false;
    }
    const int read = std::fscanf(output, "%d %lf %lf %ld %lf", &figures.jobs, &figures.wallMs,
                                 &figures.cpuMsPerJob, &figures.peakKb, &figures.siteCpuMsPerJob);
    return pclose(output) == 0 && read == 5;
}

int table(const char* self, int runs) {
    std::printf("%6s %10s %7s %12s %9s %17s\n", "N", "wall ms", "ratio", "CPU ms/job", "peak MB",
                "site CPU ms/job");
    double single = 0;
    for (const int jobs : {1, 10, 100, 500, 1000}) {
        // The median wall time of the runs; the CPU time of that run; the highest peak.
        std::vector<Figures> results;
        for (int run = 0; run < runs; ++run) {
            Figures figures;
            if (!measureInChild(self, jobs, figures)) {
                std::fprintf(stderr, "measurement of N=%d failed\n", jobs);
                return 1;
            }
            results.push_back(figures);
        }
        std::sort(results.begin(), results.end(),
                  [](const Figures& a, const Figures& b) { return a.wallMs < b.wallMs; });
        const Figures& median = results[results.size() / 2];
        long peak = 0;
        for (const auto& figures : results) {
            peak = std::max(peak, figures.peakKb);
        }
        if (jobs == 1) {
            single = median.wallMs;
        }
        std::printf("%6d %10.1f %7.2f %12.3f %9.1f %17.3f\n", jobs, median.wallMs, median.wallMs / single,
                    median.cpuMsPerJob, static_cast<double>(peak) / 1024.0, median.siteCpuMsPerJob);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) != "--runs") {
        return measure(std::max(1, std::atoi(argv[1])));
    }
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    return table(argv[0], runs);
}
