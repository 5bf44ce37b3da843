// Refreshes N identifiers (3,000 by default: one ticket's most) against the simulator, once through the
// tracking API's batch access and once through the business site, and reports for each: the requests
// sent, the bytes on the wire both ways, the CPU time of the thread that asks (the client, the answers'
// reading, the pages and the statuses; the simulator runs on threads of its own) and the wall time.
//
//   api_bench [N]
//
// Batch: one getTicket with the N identifiers and one getResponseByTicket (the ticket ready at once), then
// each item's page built and its status read. Site: for each identifier a new site client, as a job has:
// login, search and, for the half with cash on delivery, the details, then the page built and the
// history read from it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "SiteSimulator.h"
#include "api/ApiClient.h"
#include "api/ApiPage.h"
#include "history/ItemStatus.h"
#include "net/SiteClient.h"
#include "page/ResultPage.h"

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Figures {
    std::uint64_t requests = 0;
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    double cpuMs = 0;
    double wallMs = 0;
    std::size_t pages = 0;
};

void print(const char* name, const Figures& f) {
    std::printf(
        "%-6s requests %6llu  sent %10llu B  received %10llu B  cpu %9.1f ms  wall %9.1f ms  pages %zu\n",
        name, static_cast<unsigned long long>(f.requests), static_cast<unsigned long long>(f.bytesOut),
        static_cast<unsigned long long>(f.bytesIn), f.cpuMs, f.wallMs, f.pages);
}

template <class Run>
Figures measure(SiteSimulator& simulator, const std::vector<std::string>& paths, Run run) {
    Figures figures;
    std::uint64_t requests = 0;
    for (const auto& path : paths) {
        requests += simulator.requests(path);
    }
    const std::uint64_t in = simulator.bytesReceived();
    const std::uint64_t out = simulator.bytesSent();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = threadCpuMs();
    figures.pages = run();
    figures.cpuMs = threadCpuMs() - cpu;
    figures.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
    for (const auto& path : paths) {
        figures.requests += simulator.requests(path);
    }
    figures.requests -= requests;
    figures.bytesOut = simulator.bytesReceived() - in;
    figures.bytesIn = simulator.bytesSent() - out;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    SimulatorOptions options;
    options.api = true;
    options.threads = 2;
    SiteSimulator simulator(options);
    const std::string hostBytes = simulator.host();
    const std::u16string host(hostBytes.begin(), hostBytes.end());

    std::vector<std::u16string> identifiers;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "RA" + std::to_string(100000000 + i) + "RU";
        identifiers.emplace_back(id.begin(), id.end());
    }
    const history::DateTime now{2026, 12, 20, 12, 0, 0};

    const Figures batch = measure(simulator, {"/fc"}, [&] {
        api::ApiEndpoint endpoint;
        endpoint.host = u"http://" + host;
        endpoint.access = {u"shop", u"secret"};
        api::ApiClient client(endpoint);
        const auto ticket = client.getTicket(identifiers);
        const auto answer = client.getResponseByTicket(ticket.answer.ticket);
        std::size_t pages = 0;
        for (const auto& item : answer.answer.items) {
            pages += api::buildApiPage(item, {}).ok ? 1 : 0;
            (void)history::readStatus(item.history, now);
        }
        return pages;
    });
    print("batch", batch);

    const Figures site = measure(
        simulator, {"/servlet/user", "/servlet/track_post_item", "/servlet/ESPPTrackingServlet"}, [&] {
            std::size_t pages = 0;
            for (const auto& identifier : identifiers) {
                TSiteClient client(host, u"shop", u"secret", identifier);
                const SearchResult found = client.LoginAndSearch();
                if (found.failed != SearchResult::Failed::None) {
                    continue;
                }
                const PageResult page = BuildResultPage(std::u16string_view(found.text), host, client);
                pages += page.ok ? 1 : 0;
                (void)history::readStatus(history::readHistory(ResultBlockOf(found.text)), now);
            }
            return pages;
        });
    print("site", site);
    return 0;
}
