// A command's round trip over the command channel against a bare nng request/reply echo over the
// same transport, in the same run: a requester sends a GetViewerStateCommand request; on the viewer's
// side the receiver's Process runs in a tight loop on a thread of its own (the main thread's part)
// and answers it; the peer is a REP socket that sends every request straight back. Each prints the
// median and the 99th percentile of its round trips.

#include "bench/BenchmarkRatio.h"
#include "engine/core/Context.h"
#include "viewer/Viewer.h"
#include "viewer/ViewerCommands.h"
#include "viewer/app/CommandReceiver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/rep.h>
#include <nng/protocol/reqrep0/req.h>
#include <random>
#include <spdlog/spdlog.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// A fresh ipc:// address in a private folder, removed with the instance.
class BenchAddress
{
public:
    BenchAddress()
    {
        std::random_device random;
        const std::string name = "halvo-bench-" + std::to_string(random()) + "-" + std::to_string(random());
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directory(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        address_ = "ipc://" + (folder_ / "channel").string();
    }
    ~BenchAddress()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const char* c_str() const { return address_.c_str(); }

private:
    std::filesystem::path folder_;
    std::string address_;
};

std::vector<uint8_t> StateRequest()
{
    flatbuffers::FlatBufferBuilder payload;
    flatbuffers::FlatBufferBuilder envelope;
    HalvoViewer::Viewer::WriteCommandRequest(HalvoViewer::Viewer::GetViewerStateCommand(nullptr), payload,
                                             envelope);
    return std::vector<uint8_t>(envelope.GetBufferPointer(),
                                envelope.GetBufferPointer() + envelope.GetSize());
}

// Sends the request and waits for its reply once per iteration, keeping each round trip's time.
void RoundTrips(benchmark::State& state, const char* address)
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_req0_open(&socket) != 0 || nng_dial(socket, address, nullptr, 0) != 0)
    {
        state.SkipWithError("cannot dial");
        return;
    }
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 5000);
    std::vector<uint8_t> request = StateRequest();
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        void* reply = nullptr;
        size_t size = 0;
        if (nng_send(socket, request.data(), request.size(), 0) != 0 ||
            nng_recv(socket, &reply, &size, NNG_FLAG_ALLOC) != 0)
        {
            state.SkipWithError("round trip failed");
            break;
        }
        nng_free(reply, size);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    nng_close(socket);
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void CommandRoundTrip(benchmark::State& state)
{
    BenchAddress address;
    HalvoViewer::Viewer::Viewer viewer(std::make_shared<HalvoViewer::Engine::Core::Context>());
    HalvoViewer::Viewer::CommandReceiver receiver(address.c_str());
    if (!receiver.Start())
    {
        state.SkipWithError("receiver did not start");
        return;
    }
    std::atomic<bool> running{true};
    std::thread frames(
        [&]
        {
            while (running.load(std::memory_order_relaxed))
                receiver.Process(&viewer);
        });
    RoundTrips(state, address.c_str());
    running = false;
    frames.join();
}

void BareEchoRoundTrip(benchmark::State& state)
{
    BenchAddress address;
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_rep0_open(&socket) != 0 || nng_listen(socket, address.c_str(), nullptr, 0) != 0)
    {
        state.SkipWithError("cannot listen");
        return;
    }
    std::thread echo(
        [socket]
        {
            for (;;)
            {
                nng_msg* message = nullptr;
                if (nng_recvmsg(socket, &message, 0) != 0)
                    return; // closed
                if (nng_sendmsg(socket, message, 0) != 0)
                    nng_msg_free(message);
            }
        });
    RoundTrips(state, address.c_str());
    nng_close(socket);
    echo.join();
}

BENCHMARK(CommandRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BareEchoRoundTrip)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    spdlog::set_level(spdlog::level::off);
    return HalvoViewer::Bench::RunWithRatios(argc, argv, {{"CommandRoundTrip", "BareEchoRoundTrip"}});
}
