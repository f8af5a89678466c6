// accountsim: a simulated account service (register and sign in) over HTTPS on loopback.
#include "AccountService.h"
#include "SimulatorProgram.h"

#include <fstream>
#include <iostream>

namespace {

// Printed on standard output for --help and on standard error after a command-line mistake.
const char *const kUsage = R"(usage: accountsim --ca-out FILE [options]

Serves POST /v1/register and /v1/login at https://ADDRESS:PORT with a certificate signed by
a throwaway CA made at start; the CA is written to FILE as PEM (give it to the application
as QUILLMAST_ACCOUNT_CA).

  --ca-out FILE          where to write the CA certificate (PEM); required
  --address A            loopback address to listen on (default 127.0.94.1)
  --port P               TCP port (default 8443; 0 lets the kernel choose)
  --user N:E:P           an account with name N, e-mail E and password P (repeatable)
  --store FILE           keep the accounts (salted hashes only) in FILE across restarts
  --slow-ms MS           answer every request after MS milliseconds
  --non-json             answer with an HTML page instead of JSON
  --no-token             sign-in answers without "token"
  --error-body           registrations refused with 200 and {"error": ...}
  --control-port P       also accept control commands on http://127.0.0.1:P/command?line=...
  --verbose              print the path and content type of every request (never the body)
  --help                 this text

Control commands (stdin, or the control port):
  fault slow MS | non-json | no-token | error-body      clear
  user NAME:EMAIL:PASSWORD      status      quit
)";

} // namespace

// Exits with 0 after a normal stop or --help, 2 for command-line mistakes and 1 when the service,
// the CA file or the control port fails.
int main(int argc, char **argv)
{
    accountsim::ServiceOptions options;
    std::string caOut;
    int controlPort = 0;
    bool verbose = false;

    // Arguments itself ends the program with status 2 when an option's value is missing or not a
    // number.
    simprogram::Arguments args("accountsim", argc, argv);
    while (args.next()) {
        const std::string &arg = args.option();
        // Each call consumes the next argument as this option's value.
        const auto next = [&] { return args.value(); };
        const auto number = [&] { return args.number(); };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--ca-out")
            caOut = next();
        else if (arg == "--address")
            options.address = next();
        else if (arg == "--port")
            options.port = number();
        else if (arg == "--user") {
            // Repeated --user options accumulate; one bad value ends the program before anything
            // starts.
            auto user = accountsim::parseSeedUser(next());
            if (!user) {
                std::cerr << "accountsim: --user: " << user.error() << "\n";
                return 2;
            }
            options.users.push_back(std::move(*user));
        } else if (arg == "--store")
            options.storePath = next();
        else if (arg == "--slow-ms")
            options.faults.slowMs = number();
        else if (arg == "--non-json")
            options.faults.nonJson = true;
        else if (arg == "--no-token")
            options.faults.noToken = true;
        else if (arg == "--error-body")
            options.faults.errorBody = true;
        else if (arg == "--control-port")
            controlPort = number();
        else if (arg == "--verbose")
            verbose = true;
        else {
            std::cerr << "accountsim: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    // Checked only after the loop, so --help works without it.
    if (caOut.empty()) {
        std::cerr << "accountsim: --ca-out FILE is required\n" << kUsage;
        return 2;
    }

    // Must precede service.start(), which starts server threads; otherwise one of them could take
    // SIGINT or SIGTERM instead of the sigwait in waitForStop.
    simprogram::blockStopSignals();

    // The callback runs on server threads; say keeps lines from interleaving.
    if (verbose)
        options.requestLog = [](const std::string &path, const std::string &contentType) {
            simprogram::say("request " + path + " " + contentType);
        };
    // The options are copied into the service.
    accountsim::AccountService service(options);
    if (auto started = service.start(); !started) {
        std::cerr << "accountsim: " << started.error() << "\n";
        return 1;
    }
    {
        // The "ready" line is printed only after this file is written, so a reader that waits for
        // it finds the CA complete.
        std::ofstream out(caOut, std::ios::trunc);
        if (!(out << service.caPem()) || !out.flush()) {
            std::cerr << "accountsim: cannot write " << caOut << "\n";
            return 1;
        }
    }

    // The channel runs one command at a time, whether it comes from stdin or from HTTP.
    simprogram::ControlChannel control([&service](const std::string &line) { return service.command(line); });
    // With the default port 0 no control port is opened and this succeeds.
    if (auto listening = control.listen(controlPort); !listening) {
        std::cerr << "accountsim: " << listening.error() << "\n";
        return 1;
    }

    simprogram::say("ready " + service.url());

    // Returns at once; the reader runs on its own thread and end of input does not stop the
    // program.
    control.readStandardInput();
    control.waitForStop();
    // The control port is already closed by waitForStop before the service shuts down.
    service.stop();
    return 0;
}
