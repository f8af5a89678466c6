/*
 * Helpers shared by the simulator programs: whole-line output, option reading, signal setup and a
 * control channel. Every stop goes through one path: "quit" from stdin or HTTP sends SIGTERM to
 * the process itself, and waitForStop collects it with sigwait. That only works once
 * blockStopSignals has run. Commands from both sources pass one mutex, so the run callback never
 * executes twice at once.
 */
#include "SimulatorProgram.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace simprogram {

namespace {

// Shared by say and the stdin replies, so neither splits the other's output.
std::mutex outputMutex;

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void stopProgram()
{
    // Sending a real signal makes "quit" and an external SIGTERM end the same way. If the signals
    // were not blocked, the default action would kill the process at once.
    kill(getpid(), SIGTERM);
}

} // namespace

void say(const std::string &line)
{
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

Arguments::Arguments(std::string program, int argc, char **argv) : program(std::move(program)), argc(argc), argv(argv)
{
}

bool Arguments::next()
{
    // Starts at 0, so the first call skips argv[0].
    if (++index >= argc)
        return false;
    current = argv[index];
    return true;
}

std::string Arguments::value()
{
    // "--port" as the last argument prints "accountsim: --port needs a value" and exits with 2.
    if (index + 1 >= argc) {
        std::cerr << program << ": " << current << " needs a value\n";
        std::exit(2);
    }
    return argv[++index];
}

int Arguments::number()
{
    const std::string text = value();
    try {
        // std::stoi reads a leading number, so "80x" gives 80; no digits or an out-of-range value
        // throws and exits.
        return std::stoi(text);
    } catch (const std::exception &) {
        std::cerr << program << ": " << current << " needs a number, not '" << text << "'\n";
        std::exit(2);
    }
}

void blockStopSignals()
{
    const sigset_t signals = stopSignals();
    // Threads created afterwards inherit this mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a closed socket then fails with an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
}

struct ControlChannel::State {
    std::function<std::string(const std::string &)> run;
    std::mutex commandMutex;
    httplib::Server server;
    std::thread serverThread;

    std::string runCommand(const std::string &line)
    {
        std::lock_guard lock(commandMutex);
        return run(line);
    }
};

ControlChannel::ControlChannel(std::function<std::string(const std::string &)> run) : state(std::make_unique<State>())
{
    state->run = std::move(run);
}

ControlChannel::~ControlChannel()
{
    // Closes the port if waitForStop did not.
    if (state->serverThread.joinable()) {
        state->server.stop();
        state->serverThread.join();
    }
}

std::expected<void, std::string> ControlChannel::listen(int port)
{
    if (port <= 0)
        return {};
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        const std::string line = request.get_param_value("line");
        if (line == "quit") {
            response.set_content("ok\n", "text/plain");
            stopProgram();
            return;
        }
        // "quit" is answered here and never reaches run.
        response.set_content(state->runCommand(line), "text/plain");
    };
    state->server.Get("/command", handler);
    state->server.Post("/command", handler);
    if (!state->server.bind_to_port("127.0.0.1", port))
        return std::unexpected("cannot bind control port 127.0.0.1:" + std::to_string(port));
    state->serverThread = std::thread([this] { state->server.listen_after_bind(); });
    // Waits until the server is running so that listen returns with the port ready to answer.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void ControlChannel::readStandardInput()
{
    // Detached: a blocking read of stdin cannot be interrupted; the process ends it.
    std::thread([this] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty())
                continue;
            if (line == "quit") {
                stopProgram();
                return;
            }
            const std::string reply = state->runCommand(line);
            std::lock_guard lock(outputMutex);
            // The reply is printed exactly as returned, so run must supply its own trailing
            // newline.
            std::cout << reply << std::flush;
        }
    }).detach();
}

void ControlChannel::waitForStop()
{
    const sigset_t signals = stopSignals();
    int received = 0;
    // Returns on the first SIGINT or SIGTERM; which one arrived is not used.
    sigwait(&signals, &received);
    say("stopping");
    if (state->serverThread.joinable()) {
        state->server.stop();
        state->serverThread.join();
    }
}

} // namespace simprogram
