// Runs the tracking-site simulator on loopback until SIGINT or SIGTERM.
// Prints the port it listens on as the first line of standard output (the TLS port with --tls).

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include <pthread.h>

#include "SiteSimulator.h"

namespace {

// Writes to standard error, even for --help, so that standard output carries nothing but the port
// line that main prints.
void usage() {
    std::cerr
        << "usage: site-simulator [--port N] [--latency-ms N] [--threads N] [--fault KIND] "
           "[--fault-path PATH]\n"
           "                      [--tls MODE [--ca-file PATH] [--plain-port N]] [--progress SECONDS]\n"
           "                      [--state FILE] [--api on [--ticket-wait SECONDS] [--ticket-keep SECONDS]\n"
           "                      [--daily-limit N] [--api-fault KIND]]\n"
           "  KIND: status:<code> | redirects:<n> | gzip | chunked | close | silence\n"
           "        hostile: trickle:<ms> | interim | cookies:<n> | linebreaks:<n> | bigheader:<n> |\n"
           "                 redirectloop\n"
           "  MODE: on | wrong-name | expired (a certificate from an authority made at start)\n"
           "  --ca-file: where to write the authority's certificate, for the CAFile setting\n"
           "  --plain-port: also serve plain HTTP there, redirecting every request to TLS (0: any port)\n"
           "  --progress: items move, one operation every SECONDS since an identifier was first searched,\n"
           "              and end by its last digit: 0 7 delivered, 1 9 returned to sender, 2 8 waiting at\n"
           "              the post office, 3 failed attempt, 4 stuck for weeks, 5 not found, 6 lost\n"
           "  --state: keep when each identifier was first searched in FILE, read at start, so that a\n"
           "           restarted simulator's items go on where they stood\n"
           "  --api on: also serve the tracking API, single access at /rtm34 and batch access at /fc, with\n"
           "            the same stories; then:\n"
           "    --ticket-wait SECONDS  a ticket's answer is ready so long after getTicket (0)\n"
           "    --ticket-keep SECONDS  and deleted so long after it (115200, 32 hours)\n"
           "    --daily-limit N        single access requests per login and day (0: no limit)\n"
           "    --api-fault KIND       authorization | limit | internal | notready | expired | malformed\n"
           "    the password \"wrong\" is always refused; identifiers ending in 5 are unknown\n";
}

// Accepts value only when the whole of it is a decimal number from low to high, both included.
// std::from_chars takes no leading blank or plus sign and reports an error for empty or
// overflowing text. The end check refuses trailing characters: "80x" stops at the "x". For --port,
// "65536" parses but fails the upper bound.
long number(std::string_view option, std::string_view value, long low, long high) {
    long result = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    if (error != std::errc{} || end != value.data() + value.size() || result < low || result > high) {
        throw std::invalid_argument(std::string{option} + " wants a number from " + std::to_string(low) +
                                    " to " + std::to_string(high));
    }
    return result;
}

// Reads the arguments in pairs, an option and then its value, into options that start from their
// defaults. A repeated option overwrites its earlier value. Numbers and the value of --api are
// checked here, while other texts are stored as given. Bad input throws, which main turns into the
// message, the usage text and exit code 2.
SimulatorOptions parse(int argc, char** argv) {
    SimulatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Tested before the check for a value because help is the one option that takes none. It
        // ends the process at once, so arguments after it are not looked at.
        if (option == "--help" || option == "-h") {
            usage();
            std::exit(0);
        }
        // This comes before the name is compared, so an unknown option in last place is also
        // reported as wanting a value.
        if (i + 1 >= argc) {
            throw std::invalid_argument(std::string{option} + " wants a value");
        }
        // Whatever follows is the value, even if it looks like an option: "--fault --tls" stores
        // "--tls" as the fault. The increment here and the one in the loop together move on by a
        // pair.
        const std::string_view value = argv[++i];
        if (option == "--port") {
            // The range is checked before the cast, so narrowing to 16 bits cannot change the
            // number.
            options.port = static_cast<std::uint16_t>(number(option, value, 0, 65535));
        } else if (option == "--latency-ms") {
            // The upper bound is one hour in milliseconds.
            options.latency = std::chrono::milliseconds(number(option, value, 0, 3'600'000));
        } else if (option == "--threads") {
            options.threads = static_cast<int>(number(option, value, 1, 64));
        } else if (option == "--fault") {
            options.fault = value;
        } else if (option == "--fault-path") {
            options.faultPath = value;
        } else if (option == "--tls") {
            options.tls = value;
        } else if (option == "--ca-file") {
            options.caFile = value;
        } else if (option == "--progress") {
            // Zero is refused, so the interval between operations is at least one second; the
            // upper bound is one day.
            options.progress = std::chrono::seconds(number(option, value, 1, 86'400));
        } else if (option == "--state") {
            options.stateFile = value;
        } else if (option == "--api") {
            if (value != "on") {
                throw std::invalid_argument("--api wants on");
            }
            options.api = true;
        } else if (option == "--ticket-wait") {
            // The settings of the API are stored whether or not --api on is given, so the options
            // may come in either order.
            options.apiOptions.ticketWait = std::chrono::seconds(number(option, value, 0, 86'400));
        } else if (option == "--ticket-keep") {
            // The upper bound is 30 days, 2,592,000 seconds.
            options.apiOptions.ticketKeep = std::chrono::seconds(number(option, value, 1, 30 * 86'400));
        } else if (option == "--daily-limit") {
            options.apiOptions.dailyLimit = static_cast<int>(number(option, value, 0, 1'000'000));
        } else if (option == "--api-fault") {
            options.apiOptions.fault = value;
        } else if (option == "--plain-port") {
            // A separate flag is needed because port 0 is a valid request for any free port and so
            // cannot also mean that the option is absent.
            options.plainRedirect = true;
            options.plainPort = static_cast<std::uint16_t>(number(option, value, 0, 65535));
        } else {
            throw std::invalid_argument("unknown option " + std::string{option});
        }
    }
    return options;
}

} // namespace

// Returns 0 after a stop signal and 2 when a std::exception leaves the work below, whether from
// the arguments or from the simulator. The simulator is a local of the try block, so it is
// destroyed on both ways out.
int main(int argc, char** argv) {
    try {
        const SimulatorOptions options = parse(argc, argv);

        // Block the stop signals before any thread starts, so that only sigwait below receives them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // New threads inherit this mask. A stop signal that arrives while the simulator is still
        // starting stays pending until sigwait takes it, instead of killing the process.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        SiteSimulator::raiseOpenFileLimit();
        SiteSimulator simulator{options};
        // The flush of std::endl matters: output to a pipe is buffered, and a parent process
        // waiting for the port would see nothing while main sits in sigwait.
        std::cout << simulator.port() << std::endl;
        const std::string site = simulator.host();
        std::cerr << "site-simulator: serving " << (site.starts_with("https://") ? site : "http://" + site)
                  << "/ (Ctrl+C stops)\n";
        if (!simulator.plainHost().empty()) {
            std::cerr << "site-simulator: http://" << simulator.plainHost() << "/ redirects there\n";
        }

        int received = 0;
        // Blocks the main thread until either signal comes. Which one it was makes no difference.
        // Both stay blocked afterwards, so a second Ctrl+C does not cut the summary short.
        sigwait(&stopSignals, &received);
        // The counters are read while the simulator still exists. The line is left open here so
        // that the API counts can join it.
        std::cerr << "site-simulator: stopping after " << simulator.logins() << " logins, "
                  << simulator.searches() << " searches, " << simulator.details() << " details requests";
        if (options.api) {
            std::cerr << ", API: " << simulator.apiCalls("getOperationHistory") << " getOperationHistory, "
                      << simulator.apiCalls("PostalOrderEventsForMail") << " PostalOrderEventsForMail, "
                      << simulator.apiCalls("getTicket") << " getTicket, "
                      << simulator.apiCalls("getResponseByTicket") << " getResponseByTicket";
        }
        // Ends the summary line for both cases, with and without the API counts.
        std::cerr << "\n";
        return 0;
    } catch (const std::exception& error) {
        // Unwinding has already destroyed the simulator, if it was built, before this runs.
        std::cerr << "site-simulator: " << error.what() << "\n";
        usage();
        return 2;
    }
}
