// One end of the command channel in a process of its own, for the tests that need the channel's two
// ends to belong to different users: the test starts it under another user id.
//
//   serve      makes a private folder in the temporary folder, listens there with the viewer's
//              server and prints "address <address>"; it then answers every request with "ok:" and
//              the request, prints each request and each of the server's log lines of warning level
//              and above, and runs until it is killed or a minute has passed.
//   request ADDRESS TEXT
//              sends TEXT and exits with 0 when the answer is "ok:TEXT", 1 when none came in time.

#include "viewer/app/IPCServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/req.h>
#include <string>
#include <thread>

namespace
{

void PrintLine(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

int Serve()
{
    char folder[] = "/tmp/halvo-user-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        PrintLine(std::string("cannot make a folder: ") + std::strerror(errno));
        return 2;
    }
    const std::string address = std::string("ipc://") + folder + "/channel";
    HalvoViewer::IPC::Server server;
    const auto print = [](const char* level)
    { return [level](const char* text) { PrintLine(std::string(level) + ": " + text); }; };
    server.SetLogCallbacks(print("error"), print("warning"), {}, {}, {});
    if (!server.Start(address.c_str(), 4))
        return 3;
    PrintLine("address " + address);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end)
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!server.PeekRequest(&data, &size))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const std::string request(reinterpret_cast<const char*>(data), size);
        PrintLine("request: " + request);
        const std::string reply = "ok:" + request;
        server.Reply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }
    return 0;
}

int Request(const char* address, const std::string& text)
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_req0_open(&socket) != 0)
        return 2;
    nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, 10000);
    nng_socket_set_ms(socket, NNG_OPT_SENDTIMEO, 10000);
    int result = nng_dial(socket, address, nullptr, 0);
    if (result != 0)
    {
        PrintLine(std::string("cannot dial: ") + nng_strerror(result));
        nng_close(socket);
        return 3;
    }
    char* reply = nullptr;
    size_t size = 0;
    result = nng_send(socket, const_cast<char*>(text.data()), text.size(), 0);
    if (result == 0)
        result = nng_recv(socket, &reply, &size, NNG_FLAG_ALLOC);
    std::string answer;
    if (result == 0)
    {
        answer.assign(reply, size);
        nng_free(reply, size);
    }
    nng_close(socket);
    if (result != 0)
    {
        PrintLine(std::string("no answer: ") + nng_strerror(result));
        return 1;
    }
    PrintLine("answer: " + answer);
    return answer == "ok:" + text ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0)
        return Serve();
    if (argc == 4 && std::strcmp(argv[1], "request") == 0)
        return Request(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s serve | request ADDRESS TEXT\n", argv[0]);
    return 64;
}
