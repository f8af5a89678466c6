#pragma once

// What the simulator programs share: their command-line reading, their output, and the
// control channel (stdin and an optional HTTP port) that switches faults while they run.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace simprogram {

// Prints one line on standard output, whole, whichever thread calls.
void say(const std::string &line);

// Reads options and their values; a missing or malformed value ends the program with
// status 2 and a message naming the option.
class Arguments {
public:
    Arguments(std::string program, int argc, char **argv);

    // Advances to the next option; false when none is left.
    bool next();
    const std::string &option() const { return current; }
    std::string value();
    int number();

private:
    std::string program;
    int argc;
    char **argv;
    int index = 0;
    std::string current;
};

// SIGINT and SIGTERM are taken by ControlChannel::waitForStop; they must be blocked before
// any thread starts, so that no other thread receives them. SIGPIPE is ignored.
void blockStopSignals();

// Runs control commands one at a time, from stdin and, when asked, from
// http://127.0.0.1:PORT/command?line=...; "quit" on either stops the program.
class ControlChannel {
public:
    explicit ControlChannel(std::function<std::string(const std::string &)> run);
    ~ControlChannel();

    std::expected<void, std::string> listen(int port);
    // End of input ends only this reader, not the program.
    void readStandardInput();
    // Blocks until a stop signal or "quit", says "stopping" and closes the control port.
    void waitForStop();

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace simprogram
