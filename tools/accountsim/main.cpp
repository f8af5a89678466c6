// accountsim: a simulated account service (register and sign in) over HTTPS on loopback.
#include "AccountService.h"

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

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

std::mutex outputMutex;

void say(const std::string &line)
{
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char **argv)
{
    accountsim::ServiceOptions options;
    std::string caOut;
    int controlPort = 0;
    bool verbose = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "accountsim: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        const auto number = [&]() -> int {
            const std::string text = next();
            try {
                return std::stoi(text);
            } catch (const std::exception &) {
                std::cerr << "accountsim: " << arg << " needs a number, not '" << text << "'\n";
                std::exit(2);
            }
        };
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
    if (caOut.empty()) {
        std::cerr << "accountsim: --ca-out FILE is required\n" << kUsage;
        return 2;
    }

    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (verbose)
        options.requestLog = [](const std::string &path, const std::string &contentType) {
            say("request " + path + " " + contentType);
        };
    accountsim::AccountService service(options);
    if (auto started = service.start(); !started) {
        std::cerr << "accountsim: " << started.error() << "\n";
        return 1;
    }
    {
        std::ofstream out(caOut, std::ios::trunc);
        if (!(out << service.caPem()) || !out.flush()) {
            std::cerr << "accountsim: cannot write " << caOut << "\n";
            return 1;
        }
    }

    std::mutex commandMutex;
    const auto runCommand = [&](const std::string &line) {
        std::lock_guard lock(commandMutex);
        return service.command(line);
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
            std::cerr << "accountsim: cannot bind control port 127.0.0.1:" << controlPort << "\n";
            return 1;
        }
        controlThread = std::thread([&control] { control.listen_after_bind(); });
        while (!control.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    say("ready " + service.url());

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
    service.stop();
    return 0;
}
