// Throughput of the simulated fleet under the project's own HTTPS client:
// T threads log in and read the station list of every radio, R rounds.
//   radiosim_throughput [RADIOS] [THREADS] [ROUNDS] [--tls12]
// The client's CPU (the T threads and the transport thread) is told apart from the
// simulator's, which runs in the same process.
#include <Fleet.h>
#include <Velkor/Velkor.h>

#include "ProcStatus.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    // Positional arguments read with atoi, so a non-numeric one becomes 0; --tls12 is only seen as
    // the fourth argument, which means RADIOS, THREADS and ROUNDS must all be given before it.
    const int radios = argc > 1 ? std::atoi(argv[1]) : 500;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 16;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const bool tls12 = argc > 4 && std::string(argv[4]) == "--tls12";

    // Resident size before the fleet exists, so the difference taken after start() covers the
    // simulator's radios and whatever the process allocated for them.
    const long rssBefore = procStatus("VmRSS:");
    radiosim::FleetOptions options;
    options.count = radios;
    options.firstAddress = "127.0.80.1";
    options.port = 0;
    options.tls.tls12Only = tls12;
    auto configs = radiosim::generateFleet(options);
    if (!configs) {
        std::fprintf(stderr, "%s\n", configs.error().c_str());
        return 1;
    }
    radiosim::Fleet fleet(std::move(*configs));
    if (auto started = fleet.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    const long rssFleet = procStatus("VmRSS:");

    // next is the shared job counter: each worker claims a job with an atomic next++, so jobs are
    // handed out without a lock and each is taken once; with 500 radios and 3 rounds there are
    // 1500 jobs, and job 742 goes to radio 742 % 500 = 242.
    std::atomic<int> next{0}, ok{0}, failed{0};
    std::atomic<long> workerCpuMicroseconds{0};
    // Snapshot of the transport thread's CPU; only the difference after the run is reported.
    const double transport0 = namedThreadCpuSeconds("velkor-net");
    const int jobs = radios * rounds;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int job = next++; job < jobs; job = next++) {
                Velkor::Velkor client(fleet.host(static_cast<std::size_t>(job % radios)), true);
                // A job counts as ok only if both the login and the station-list read succeed; a
                // failed login skips the read, and each ok job is counted as two requests below.
                if (client.authenticate("admin", "admin") && client.getAssociations())
                    ++ok;
                else
                    ++failed;
            }
            // Read once, after the worker's last job, so it is that thread's whole CPU time; kept
            // as whole microseconds in an atomic long so every worker can add to it.
            workerCpuMicroseconds += long(threadCpuSeconds() * 1e6);
        });
    for (auto &thread : pool)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("radios=%d threads=%d rounds=%d ok=%d failed=%d\n", radios, threads, rounds, ok.load(), failed.load());
    std::printf("requests=%d seconds=%.2f requests_per_second=%.0f (each a fresh TLS connection)\n", ok * 2, seconds,
                ok * 2 / seconds);
    const double transport = namedThreadCpuSeconds("velkor-net") - transport0;
    const double workers = double(workerCpuMicroseconds) / 1e6;
    std::printf("client CPU per request %.3f ms (transport thread %.3f, calling threads %.3f)%s\n",
                (transport + workers) * 1000 / (ok * 2), transport * 1000 / (ok * 2), workers * 1000 / (ok * 2),
                tls12 ? ", TLS 1.2 only" : "");
    std::printf(
        "fleet RSS (simulator and client in one process): %ld kB for %d radios, %.1f kB per radio; peak %ld kB\n",
        rssFleet - rssBefore, radios, double(rssFleet - rssBefore) / radios, procStatus("VmHWM:"));
    // Any failed job makes the exit status 1.
    return failed == 0 ? 0 : 1;
}
