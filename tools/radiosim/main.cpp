// radiosim: a fleet of simulated field radios speaking ubus JSON-RPC over HTTPS on loopback.
#include "Fleet.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

const char *const kUsage = R"(usage: radiosim [options]

Serves simulated radios, each on its own loopback address, at https://ADDRESS:PORT/ubus.

  --count N            number of radios (default 1)
  --first-address A    address of the first radio (default 127.0.50.1); the others follow it
  --port P             TCP port of every radio (default 443; below 1024 needs root or
                       net.ipv4.ip_unprivileged_port_start)
  --username U         log-in user name (default admin)
  --password P         log-in password (default admin)
  --latency-ms L       delay added before every answer (default 0)
  --seed S             seed for the fleet's variety and the signal drift (default 1)
  --session-timeout S  idle seconds before a ubus session expires (default 300)
  --switch-delay-ms D  delay before a band switch takes effect (default 2000)
  --tls12-only         speak TLS 1.2 only, as the field radios do (default: TLS 1.2 and 1.3)
  --no-resumption      refuse TLS session resumption: no tickets, no session cache
  --fleet FILE         fleet description (JSON); replaces --count and --first-address
  --control-port P     also accept control commands on http://127.0.0.1:P/command?line=...
  --verbose            log every request on one line
  --help               this text

Control commands (stdin, or the control port):
  fault ADDRESS|all unreachable | slow MS | drop | html500 | invalid-json | empty-body
                    | huge-body [BYTES] (default 10 MB) | ubus-status N | command-runtime MS | latency MS
  clear ADDRESS|all      expire ADDRESS|all      restart      status      quit
)";

std::mutex outputMutex;

void say(const std::string &line)
{
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    radiosim::FleetOptions options;
    std::string fleetFile;
    int controlPort = 0;
    bool verbose = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "radiosim: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        const auto number = [&]() -> int {
            const std::string text = next();
            try {
                return std::stoi(text);
            } catch (const std::exception &) {
                std::cerr << "radiosim: " << arg << " needs a number, not '" << text << "'\n";
                std::exit(2);
            }
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--count")
            options.count = number();
        else if (arg == "--first-address")
            options.firstAddress = next();
        else if (arg == "--port")
            options.port = number();
        else if (arg == "--username")
            options.username = next();
        else if (arg == "--password")
            options.password = next();
        else if (arg == "--latency-ms")
            options.latencyMs = number();
        else if (arg == "--seed")
            options.seed = static_cast<unsigned>(number());
        else if (arg == "--session-timeout")
            options.sessionTimeoutS = number();
        else if (arg == "--switch-delay-ms")
            options.switchDelayMs = number();
        else if (arg == "--tls12-only")
            options.tls.tls12Only = true;
        else if (arg == "--no-resumption")
            options.tls.resumption = false;
        else if (arg == "--fleet")
            fleetFile = next();
        else if (arg == "--control-port")
            controlPort = number();
        else if (arg == "--verbose")
            verbose = true;
        else {
            std::cerr << "radiosim: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    std::expected<std::vector<radiosim::RadioConfig>, std::string> radios;
    if (!fleetFile.empty()) {
        std::ifstream in(fleetFile);
        if (!in) {
            std::cerr << "radiosim: cannot read " << fleetFile << "\n";
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        radios = radiosim::loadFleet(text.str(), options);
    } else {
        radios = radiosim::generateFleet(options);
    }
    if (!radios) {
        std::cerr << "radiosim: " << radios.error() << "\n";
        return 1;
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    radiosim::Fleet fleet(std::move(*radios),
                          verbose ? radiosim::Fleet::RequestLog(say) : radiosim::Fleet::RequestLog());
    if (auto started = fleet.start(); !started) {
        std::cerr << "radiosim: " << started.error() << "\n";
        return 1;
    }

    std::mutex commandMutex;
    const auto runCommand = [&](const std::string &line) {
        std::lock_guard lock(commandMutex);
        return fleet.command(line);
    };

    httplib::Server control;
    std::thread controlThread;
    if (controlPort > 0) {
        const auto controlHandler = [&](const httplib::Request &request, httplib::Response &response) {
            const std::string line = request.get_param_value("line");
            if (line == "quit") {
                response.set_content("ok\n", "text/plain");
                kill(getpid(), SIGTERM);
                return;
            }
            response.set_content(runCommand(line), "text/plain");
        };
        control.Get("/command", controlHandler);
        control.Post("/command", controlHandler);
        if (!control.bind_to_port("127.0.0.1", controlPort)) {
            std::cerr << "radiosim: cannot bind control port 127.0.0.1:" << controlPort << "\n";
            return 1;
        }
        controlThread = std::thread([&control] { control.listen_after_bind(); });
        while (!control.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string ready = "ready " + std::to_string(fleet.size()) + " radios:";
    for (std::size_t i = 0; i < fleet.size(); ++i)
        ready += " " + fleet.host(i) + (fleet.radio(i).faults().unreachable ? "(unreachable)" : "");
    say(ready);

    // stdin commands; end of input simply ends this reader, not the fleet.
    std::thread([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            if (line == "quit") {
                kill(getpid(), SIGTERM);
                return;
            }
            const std::string reply = runCommand(line);
            std::lock_guard lock(outputMutex);
            std::cout << reply << std::flush;
        }
    }).detach();

    int received = 0;
    sigwait(&signals, &received);
    say("stopping");
    if (controlPort > 0) {
        control.stop();
        controlThread.join();
    }
    fleet.stop();
    return 0;
}
