#pragma once

// The viewer's end of the command channel as the client tests need it: a real IPC server that
// records the command type of every request and answers with a chosen state, or holds the requests
// unanswered while it is frozen.

#include "viewer/CommandMessages.h"
#include "viewer/ViewerCommand.h"
#include "viewer/app/IPCServer.h"

#include <atomic>
#include <chrono>
#include <flatbuffers/flatbuffers.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace HalvoViewer::Testing
{

struct RecordedRequest
{
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

class FakeViewerChannel
{
public:
    explicit FakeViewerChannel(const char* address)
    {
        started_ = server_.Start(address, 16);
        if (started_)
            thread_ = std::thread([this] { Run(); });
    }
    ~FakeViewerChannel() { Stop(); }
    FakeViewerChannel(const FakeViewerChannel&) = delete;
    FakeViewerChannel& operator=(const FakeViewerChannel&) = delete;

    bool Started() const { return started_; }
    // The state answered to a state request; the first `busyAnswers` state requests get 1.
    void SetState(int32_t state) { state_ = state; }
    void SetBusyAnswers(int count) { busyAnswers_ = count; }
    void SetFrozen(bool frozen) { frozen_ = frozen; }
    // Freezes after answering this many state requests, as a viewer that hangs or ends.
    void SetStateAnswerLimit(int count) { stateAnswerLimit_ = count; }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        server_.Stop();
    }

    std::vector<RecordedRequest> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t CountOf(int32_t type) const
    {
        size_t count = 0;
        for (const RecordedRequest& request : Requests())
            count += request.type == type ? 1 : 0;
        return count;
    }

private:
    void Run()
    {
        flatbuffers::FlatBufferBuilder builder;
        while (!stop_)
        {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (frozen_ || !server_.PeekRequest(&data, &size))
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            Viewer::CommandRequest request;
            int32_t state = 0;
            if (Viewer::ReadRequest(data, size, request) == Viewer::RequestStatus::Ok)
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(
                    {request.type,
                     std::vector<uint8_t>(request.payload, request.payload + request.payloadSize)});
                if (request.type == Viewer::CommandTypeGetViewerState)
                {
                    state = busyAnswers_-- > 0 ? 1 : state_.load();
                    if (--stateAnswerLimit_ == 0)
                        frozen_ = true;
                }
            }
            builder.Clear();
            Viewer::BuildReply(builder, state, "");
            server_.Reply(builder.GetBufferPointer(), builder.GetSize());
        }
    }

    IPC::Server server_;
    bool started_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<int32_t> state_{0};
    std::atomic<int> busyAnswers_{0};
    std::atomic<int> stateAnswerLimit_{-1};
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

} // namespace HalvoViewer::Testing
