// radiosim: a fleet of simulated field radios speaking ubus JSON-RPC over HTTPS on loopback.
#include "Fleet.h"
#include "SimulatorProgram.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Written to stdout for --help, and to stderr after an unknown option.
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
  --no-keep-alive      write every answer at once and close the connection after it
                       (default: as the radios' web server, keep the connection unless the
                       request says "Connection: close" and write headers and body
                       separately without TCP_NODELAY: ~40 ms more per request otherwise)
  --fleet FILE         fleet description (JSON); replaces --count and --first-address
  --control-port P     also accept control commands on http://127.0.0.1:P/command?line=...
  --verbose            log every request on one line
  --help               this text

Control commands (stdin, or the control port):
  fault ADDRESS|all unreachable | black-hole | tarpit | slow MS | drop | html500 | invalid-json | empty-body
                    | huge-body [BYTES] (default 10 MB) | ubus-status N | command-runtime MS
                    | exec-exit CODE | latency MS | refuse-destroy | switch-answer-lost
                    | no-batch | hide-txpower
                    | refuse-upgrade-test | never-back | keep-old-firmware | refuse-file-write
                    | upgrade-down MS (how long sysupgrade keeps the radio silent; default 3000)
  clear ADDRESS|all      expire ADDRESS|all      restart      quit
  status                 per radio: presence, requests, live sessions, log-ins
  rekey ADDRESS|all      a new key and certificate, served at once; prints the new key
  key ADDRESS|all        the key a radio serves, as a client pins it (sha256//BASE64)
  signal ADDRESS|all DBM [STATION]   holds the station's (default: every station's) signal at DBM
)";

} // namespace

// Parses the options, builds the radio list from a fleet file or from the options, starts the
// fleet, then serves control commands until a stop arrives. It exits with 0 after --help or a
// normal stop, 1 on any start-up failure, and 2 on an unknown option.
int main(int argc, char **argv)
{
    radiosim::FleetOptions options;
    std::string fleetFile;
    int controlPort = 0;
    bool verbose = false;

    simprogram::Arguments args("radiosim", argc, argv);
    while (args.next()) {
        const std::string &arg = args.option();
        // next reads the current option's value as text, and number reads it as a number.
        const auto next = [&] { return args.value(); };
        const auto number = [&] { return args.number(); };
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
        else if (arg == "--no-keep-alive")
            options.tls.keepAlive = false;
        else if (arg == "--fleet")
            fleetFile = next();
        else if (arg == "--control-port")
            controlPort = number();
        else if (arg == "--verbose")
            verbose = true;
        else {
            // An unknown option ends the run at once, before any radio is set up.
            std::cerr << "radiosim: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    // Holds either the radio configurations or an error message from whichever source is used.
    std::expected<std::vector<radiosim::RadioConfig>, std::string> radios;
    // A fleet file takes precedence over generateFleet; the other options are still passed to
    // loadFleet with it.
    if (!fleetFile.empty()) {
        std::ifstream in(fleetFile);
        if (!in) {
            std::cerr << "radiosim: cannot read " << fleetFile << "\n";
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        // The whole file is read into memory first, so loadFleet gets it as a single string.
        radios = radiosim::loadFleet(text.str(), options);
    } else {
        radios = radiosim::generateFleet(options);
    }
    if (!radios) {
        std::cerr << "radiosim: " << radios.error() << "\n";
        return 1;
    }

    simprogram::blockStopSignals();

    // With --verbose each request is logged through simprogram::say; otherwise an empty RequestLog
    // is passed.
    radiosim::Fleet fleet(std::move(*radios),
                          verbose ? radiosim::Fleet::RequestLog(simprogram::say) : radiosim::Fleet::RequestLog());
    // A start failure is reported and ends the run before any control channel opens.
    if (auto started = fleet.start(); !started) {
        std::cerr << "radiosim: " << started.error() << "\n";
        return 1;
    }

    // Every control line goes to fleet.command. The lambda holds fleet by reference, and control
    // is declared after fleet, so it is destroyed first.
    simprogram::ControlChannel control([&fleet](const std::string &line) { return fleet.command(line); });
    // controlPort stays 0 unless --control-port was given.
    if (auto listening = control.listen(controlPort); !listening) {
        std::cerr << "radiosim: " << listening.error() << "\n";
        return 1;
    }

    // A single line tells a waiting caller that the fleet is up, e.g. "ready 2 radios: HOST1
    // HOST2(black-hole)" for two radios with the second black-holed.
    std::string ready = "ready " + std::to_string(fleet.size()) + " radios:";
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        // Only the first set fault, checked in the order unreachable, black-hole, tarpit, is shown
        // for a radio.
        const radiosim::Faults faults = fleet.radio(i).faults();
        ready += " " + fleet.host(i) +
                 (faults.unreachable ? "(unreachable)"
                  : faults.blackHole ? "(black-hole)"
                  : faults.tarpit    ? "(tarpit)"
                                     : "");
    }
    simprogram::say(ready);

    // Commands come from standard input as well as from the port. The radios are stopped only
    // after waitForStop returns.
    control.readStandardInput();
    control.waitForStop();
    fleet.stop();
    return 0;
}
