#include "viewer/app/IPCServer.h"

#include "tests/support/IpcTestSupport.h"
#include "tests/support/NngDialerLeaks.h"
#include "tests/support/NngFaults.h"

#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <nng/nng.h>
#include <nng/protocol/reqrep0/req.h>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using HalvoViewer::IPC::Server;
using namespace HalvoViewer::Testing;
using namespace std::chrono_literals;

namespace
{

constexpr int kError = 4;
constexpr int kWarning = 3;
constexpr int kInfo = 2;

// A plain nng requester, the client's side as nng itself offers it. One whose connection the server
// drops does not dial again within a test.
class Requester
{
public:
    explicit Requester(const char* address, int timeoutMilliseconds = 5000)
    {
        ok_ = nng_req0_open(&socket_) == 0 && nng_socket_set_ms(socket_, NNG_OPT_RECONNMINT, 5000) == 0 &&
              nng_socket_set_ms(socket_, NNG_OPT_RECONNMAXT, 5000) == 0 &&
              nng_socket_set_ms(socket_, NNG_OPT_RECVTIMEO, timeoutMilliseconds) == 0 &&
              nng_socket_set_ms(socket_, NNG_OPT_SENDTIMEO, timeoutMilliseconds) == 0;
        // A listener whose backlog is full of connections still to be accepted refuses a dial at once:
        // dial again until the time-out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
        int result = ok_ ? nng_dial(socket_, address, nullptr, 0) : NNG_ECLOSED;
        while (ok_ && result != 0 && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(10ms);
            result = nng_dial(socket_, address, nullptr, 0);
        }
        ok_ = ok_ && result == 0;
    }
    ~Requester() { nng_close(socket_); }

    bool Ok() const { return ok_; }
    nng_socket Socket() const { return socket_; }

    // The reply to `request`, or nothing when none came in time.
    std::optional<std::string> Request(const std::string& request)
    {
        if (!ok_ || nng_send(socket_, const_cast<char*>(request.data()), request.size(), 0) != 0)
            return std::nullopt;
        char* reply = nullptr;
        size_t size = 0;
        if (nng_recv(socket_, &reply, &size, NNG_FLAG_ALLOC) != 0)
            return std::nullopt;
        std::string text(reply, size);
        nng_free(reply, size);
        return text;
    }

private:
    nng_socket socket_ = NNG_SOCKET_INITIALIZER;
    bool ok_ = false;
};

std::future<std::optional<std::string>> RequestAsync(const char* address, std::string request,
                                                     int timeoutMilliseconds = 5000)
{
    return std::async(std::launch::async, [address, request, timeoutMilliseconds]
                      { return Requester(address, timeoutMilliseconds).Request(request); });
}

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override { log.Bind(server); }

    std::optional<std::string> Peek()
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!server.PeekRequest(&data, &size))
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(data), size);
    }
    bool WaitForRequest(const std::string& request)
    {
        return WaitUntil([&] { return Peek() == request; });
    }
    bool Reply(const std::string& reply)
    {
        return server.Reply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }

    IpcTestAddress address;
    LogRecorder log;
    Server server;
};

TEST_F(ServerTest, EmptyQueueGivesNothingAndAnswersNothing)
{
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    const uint8_t sentinel = 0;
    const uint8_t* data = &sentinel;
    size_t size = 77;
    EXPECT_FALSE(server.PeekRequest(&data, &size));
    EXPECT_EQ(data, &sentinel);
    EXPECT_EQ(size, 77u);
    EXPECT_FALSE(Reply("nobody asked"));

    // The reply that was refused does not reach the next request either.
    auto reply = RequestAsync(address.c_str(), "ping");
    ASSERT_TRUE(WaitForRequest("ping"));
    ASSERT_TRUE(Reply("pong"));
    EXPECT_EQ(reply.get(), "pong");
}

TEST_F(ServerTest, OldestRequestStaysInFrontUntilAnswered)
{
    ASSERT_TRUE(server.Start(address.c_str(), 4));
    auto first = RequestAsync(address.c_str(), "first");
    ASSERT_TRUE(WaitForRequest("first"));
    auto second = RequestAsync(address.c_str(), "second");
    std::this_thread::sleep_for(100ms); // the second is queued behind the first meanwhile
    EXPECT_EQ(Peek(), "first");
    ASSERT_TRUE(Reply("answer to first"));
    ASSERT_TRUE(WaitForRequest("second"));
    ASSERT_TRUE(Reply("answer to second"));
    EXPECT_EQ(first.get(), "answer to first");
    EXPECT_EQ(second.get(), "answer to second");
}

TEST_F(ServerTest, EveryReplyGoesBackOnTheContextOfItsRequest)
{
    ASSERT_TRUE(server.Start(address.c_str(), 8));
    std::vector<std::future<std::optional<std::string>>> replies;
    for (int i = 0; i < 6; ++i)
        replies.push_back(RequestAsync(address.c_str(), "request " + std::to_string(i)));
    for (int answered = 0; answered < 6; ++answered)
    {
        std::optional<std::string> request;
        ASSERT_TRUE(WaitUntil([&] { return (request = Peek()).has_value(); }));
        ASSERT_TRUE(Reply("reply to " + *request));
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(replies[i].get(), "reply to request " + std::to_string(i));
    EXPECT_TRUE(log.Texts(kError).empty());
}

TEST_F(ServerTest, StartOnRunningServerStopsItFirst)
{
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    EXPECT_EQ(log.Texts(kInfo),
              (std::vector<std::string>{"Start IPCServer", "Succesful IPCServer start", "Stop IPC Server",
                                        "Start IPCServer", "Succesful IPCServer start"}));
    auto reply = RequestAsync(address.c_str(), "again");
    ASSERT_TRUE(WaitForRequest("again"));
    ASSERT_TRUE(Reply("served"));
    EXPECT_EQ(reply.get(), "served");
}

TEST_F(ServerTest, StopOnStoppedServerWritesNothing)
{
    server.Stop();
    EXPECT_TRUE(log.Lines().empty());
    ASSERT_TRUE(server.Start(address.c_str(), 1));
    server.Stop();
    log.Clear();
    server.Stop();
    EXPECT_TRUE(log.Lines().empty());
}

// Closing the contexts ends their pending receives; that is the end of the server, not a failure to
// report, and a closed context must not receive again.
TEST_F(ServerTest, StopWritesNoErrorLines)
{
    ASSERT_TRUE(server.Start(address.c_str(), 16));
    auto pending = RequestAsync(address.c_str(), "left unanswered", 300);
    ASSERT_TRUE(WaitForRequest("left unanswered"));
    server.Stop();
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{});
    EXPECT_EQ(log.Texts(kInfo).back(), "Stop IPC Server");
    EXPECT_EQ(pending.get(), std::nullopt);
}

TEST_F(ServerTest, ZeroContextsStartButReceiveNothing)
{
    ASSERT_TRUE(server.Start(address.c_str(), 0));
    EXPECT_EQ(RequestAsync(address.c_str(), "unheard", 200).get(), std::nullopt);
    EXPECT_EQ(Peek(), std::nullopt);
}

TEST_F(ServerTest, TimeOutsDoNotFailWaitingContexts)
{
    server.SetRecvTimeout(20);
    server.SetSendTimeout(20);
    ASSERT_TRUE(server.Start(address.c_str(), 4));
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{});
    EXPECT_EQ(log.Texts(kWarning), std::vector<std::string>{});
    auto reply = RequestAsync(address.c_str(), "late");
    ASSERT_TRUE(WaitForRequest("late"));
    std::this_thread::sleep_for(60ms); // longer than the time-outs: the request is still answerable
    ASSERT_TRUE(Reply("still there"));
    EXPECT_EQ(reply.get(), "still there");
}

// A small limit: the refused request fits the socket's buffer whole.
TEST_F(ServerTest, OversizedRequestIsDroppedAndTheChannelGoesOn)
{
    constexpr size_t limit = 1024;
    server.SetRecvMaxSize(limit);
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    EXPECT_EQ(RequestAsync(address.c_str(), std::string(limit + 1, 'x'), 300).get(), std::nullopt);
    EXPECT_EQ(Peek(), std::nullopt);

    const std::string large(limit - 64, 'y'); // room for the transport's own header bytes
    auto reply = RequestAsync(address.c_str(), large);
    ASSERT_TRUE(WaitForRequest(large));
    ASSERT_TRUE(Reply("fits"));
    EXPECT_EQ(reply.get(), "fits");
}

// Peers that the server drops by the hundred: requests over the limit, whose connection the transport
// closes; peers of another user, whose connection is closed as it comes; and peers that hang up while
// their connection is still being set up. None of them may leave the channel deaf: a good request
// afterwards is still received and answered.
TEST_F(ServerTest, ChannelOutlivesHundredsOfDroppedPeers)
{
    constexpr int kPeers = 300;
    struct Case
    {
        const char* name;
        std::function<void(Server&, const IpcTestAddress&)> peer;
    };
    std::vector<Case> cases = {
        {"oversized requests",
         [](Server&, const IpcTestAddress& at)
         {
             // Closed right after the send: the close meets the half-written request.
             Requester requester(at.c_str(), 300);
             const std::string oversized(Server::kMaxRequestSize + 4096, 'o');
             nng_socket socket = requester.Socket();
             nng_send(socket, const_cast<char*>(oversized.data()), oversized.size(), NNG_FLAG_NONBLOCK);
         }},
#ifndef _WIN32
        {"refused peers",
         [](Server& target, const IpcTestAddress& at)
         {
             target.SetPeerUserIdForTesting(static_cast<uint64_t>(getuid()) + 1);
             Requester refused(at.c_str(), 300);
         }},
        {"peers hanging up at once",
         [](Server&, const IpcTestAddress& at)
         {
             const int peer = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un where{};
             where.sun_family = AF_UNIX;
             const std::string path = at.SocketPath().string();
             std::snprintf(where.sun_path, sizeof(where.sun_path), "%s", path.c_str());
             connect(peer, reinterpret_cast<sockaddr*>(&where), sizeof(where));
             close(peer);
         }},
#endif
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(server.Start(address.c_str(), 64));
        for (int i = 0; i < kPeers; ++i)
            test.peer(server, address);
#ifndef _WIN32
        server.SetPeerUserIdForTesting(getuid());
#endif
        EXPECT_EQ(Peek(), std::nullopt);
        auto reply = RequestAsync(address.c_str(), "still listening?");
        ASSERT_TRUE(WaitForRequest("still listening?"));
        ASSERT_TRUE(Reply("yes"));
        EXPECT_EQ(reply.get(), "yes");
        server.Stop();
    }
}

// The default limit takes a scene request with the longest path there is many times over.
TEST_F(ServerTest, DefaultLimitTakesLargeRequests)
{
    ASSERT_TRUE(server.Start(address.c_str(), 1));
    const std::string large(128 * 1024, 'z');
    auto reply = RequestAsync(address.c_str(), large);
    ASSERT_TRUE(WaitForRequest(large));
    ASSERT_TRUE(Reply("fits"));
    EXPECT_EQ(reply.get(), "fits");
}

TEST_F(ServerTest, FailureOfTheTenthContextClosesEverything)
{
    {
        NngFault fault(NngCall::CtxOpen, 10);
        EXPECT_FALSE(server.Start(address.c_str(), 64));
        EXPECT_TRUE(fault.Failed());
    }
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"Failed nng_ctx_open()"});
    EXPECT_EQ(log.Texts(kInfo), (std::vector<std::string>{"Start IPCServer", "Stop IPC Server"}));

    // Nothing was left open: the address is free again, and stopping once more writes nothing.
    log.Clear();
    server.Stop();
    EXPECT_TRUE(log.Lines().empty());
    Server other;
    ASSERT_TRUE(other.Start(address.c_str(), 1));
}

TEST_F(ServerTest, ReplyThatCannotBeBuiltKeepsTheContextReceiving)
{
    ASSERT_TRUE(server.Start(address.c_str(), 1));
    auto lost = RequestAsync(address.c_str(), "first", 300);
    ASSERT_TRUE(WaitForRequest("first"));
    {
        NngFault fault(NngCall::MsgAppend, 1);
        EXPECT_FALSE(Reply("cannot be built"));
        EXPECT_TRUE(fault.Failed());
    }
    EXPECT_EQ(log.Texts(kError), std::vector<std::string>{"Failed nng_msg_append()"});
    EXPECT_EQ(Peek(), std::nullopt);
    EXPECT_EQ(lost.get(), std::nullopt);

    // The only context receives again.
    auto reply = RequestAsync(address.c_str(), "second");
    ASSERT_TRUE(WaitForRequest("second"));
    ASSERT_TRUE(Reply("answered"));
    EXPECT_EQ(reply.get(), "answered");
}

#ifndef _WIN32

// The socket is for its owner alone, whatever the process's file-creation mask allows.
TEST_F(ServerTest, ListeningSocketIsOwnerOnly)
{
    const mode_t previous = umask(0);
    const bool started = server.Start(address.c_str(), 1);
    umask(previous);
    ASSERT_TRUE(started);
    struct stat status
    {
    };
    ASSERT_EQ(lstat(address.SocketPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Another user cannot even connect: a child process that takes the id of "nobody" tries.
TEST_F(ServerTest, AnotherUserCannotConnect)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user id needs root to take it";
    std::filesystem::permissions(address.Folder(), std::filesystem::perms::all &
                                                       ~std::filesystem::perms::others_write &
                                                       ~std::filesystem::perms::group_write);
    const mode_t previous = umask(0);
    const bool started = server.Start(address.c_str(), 1);
    umask(previous);
    ASSERT_TRUE(started);

    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    const std::string path = address.SocketPath().string();
    ASSERT_LT(path.size(), sizeof(socketAddress.sun_path));
    path.copy(socketAddress.sun_path, path.size());

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        // Only system calls here: the parent has threads.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            _exit(3);
        _exit(connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof(socketAddress)) == 0 ? 0
              : errno == EACCES                                                                          ? 1
                                                                                                         : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1)
        << "0: connected, 1: refused with EACCES, 2: no second user, 3/4: other";
}

// A process of another user that reaches the socket (here the test opens its mode on purpose) is
// dropped once it has introduced itself, before any request of it is received. The child speaks the
// requester's side of the transport by hand: greeting, then one request frame, then waits for a reply.
TEST_F(ServerTest, ConnectionOfAnotherUserIsDropped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user id needs root to take it";
    std::filesystem::permissions(address.Folder(), std::filesystem::perms::all &
                                                       ~std::filesystem::perms::others_write &
                                                       ~std::filesystem::perms::group_write);
    ASSERT_TRUE(server.Start(address.c_str(), 1));
    ASSERT_EQ(chmod(address.SocketPath().c_str(), 0666), 0);

    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    const std::string path = address.SocketPath().string();
    ASSERT_LT(path.size(), sizeof(socketAddress.sun_path));
    path.copy(socketAddress.sun_path, path.size());
    // Greeting of a requester (protocol 0x30), then a frame: type 1, 64-bit length, request id, body.
    const unsigned char greeting[8] = {0, 'S', 'P', 0, 0x00, 0x30, 0, 0};
    const unsigned char frame[] = {1, 0, 0, 0, 0, 0, 0, 0, 8, 0x80, 0, 0, 1, 'f', 'o', 'e', '!'};

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        // Only system calls here: the parent has threads.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof(socketAddress)) != 0)
            _exit(3);
        const timeval wait{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        unsigned char answer[8];
        if (send(fd, greeting, sizeof(greeting), MSG_NOSIGNAL) != sizeof(greeting) ||
            read(fd, answer, sizeof(answer)) != 8)
            _exit(4);
        (void)!send(fd, frame, sizeof(frame), MSG_NOSIGNAL); // the server may have closed already
        unsigned char reply[64];
        const ssize_t got = read(fd, reply, sizeof(reply));
        _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "0: dropped, 2: no second user, 3/4: no connection, 5: kept open";
    EXPECT_EQ(Peek(), std::nullopt);
    EXPECT_TRUE(log.Contains(kWarning, "IPCServer Refused peer of user 65534"));
}

// The peer's user id is read from the connection and compared: with a required id that is not this
// process's own, this process's connection is the foreign one and is dropped before any request of it
// is received.
TEST_F(ServerTest, PeerOfAnotherUserIsDropped)
{
    server.SetPeerUserIdForTesting(static_cast<uint64_t>(getuid()) + 1);
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    {
        // Only connecting: a request would wait in the requester for a connection that never stays.
        Requester foreign(address.c_str());
        EXPECT_TRUE(WaitUntil(
            [&] {
                return log.Contains(kWarning, "IPCServer Refused peer of user " + std::to_string(getuid()));
            }));
    }
    EXPECT_EQ(Peek(), std::nullopt);

    // The same server with this user's id required serves the same peer.
    server.SetPeerUserIdForTesting(getuid());
    ASSERT_TRUE(server.Start(address.c_str(), 2));
    auto reply = RequestAsync(address.c_str(), "own");
    ASSERT_TRUE(WaitForRequest("own"));
    ASSERT_TRUE(Reply("welcome"));
    EXPECT_EQ(reply.get(), "welcome");
}

// A user id that no account and no group has: a user of its own for the processes that take it.
std::optional<uid_t> UnusedUserId()
{
    for (uid_t id = 65533; id > 60000; --id)
        if (getpwuid(id) == nullptr && getgrgid(id) == nullptr)
            return id;
    return std::nullopt;
}

// Drops every group and takes `user` as user and group id; only system calls, as after a fork in a
// process with threads.
bool BecomeUser(uid_t user)
{
    return setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 && setresuid(user, user, user) == 0;
}

// Why the channel tests cannot run their helper program as `user`; empty when they can. The helper
// is run from the build tree, which may lie below a folder that only this process's user may enter,
// and its server makes its folder in /tmp.
std::string WhyNotAsUser(uid_t user)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (!BecomeUser(user))
            _exit(1);
        if (access(HALVO_TEST_CHANNEL_USER, X_OK) != 0)
            _exit(2);
        if (access("/tmp", W_OK | X_OK) != 0)
            _exit(3);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "the check of the other user did not run to its end";
    switch (WEXITSTATUS(status))
    {
    case 0:
        return {};
    case 1:
        return "this process cannot change users (that needs root, or CAP_SETUID and CAP_SETGID)";
    case 2:
        return std::string("the other user cannot reach the test's helper program at ") +
               HALVO_TEST_CHANNEL_USER + " (a folder on its path is closed to other users)";
    default:
        return "the other user cannot make a folder in /tmp";
    }
}

// A program run under another user, its standard output and error in a file; killed when it is still
// running at the end.
class ProcessOfUser
{
public:
    ProcessOfUser(uid_t user, std::vector<std::string> arguments, std::filesystem::path output)
        : arguments_(std::move(arguments)), output_(std::move(output))
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments_)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string outputPath = output_.string();
        pid_ = fork();
        if (pid_ != 0)
            return;
        // The file is opened before the user changes: the folder is this process's own.
        const int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || !BecomeUser(user))
            _exit(120);
        execv(argv[0], argv.data());
        _exit(121);
    }
    ~ProcessOfUser()
    {
        if (pid_ > 0 && !exitCode_)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ProcessOfUser(const ProcessOfUser&) = delete;
    ProcessOfUser& operator=(const ProcessOfUser&) = delete;

    bool Started() const { return pid_ > 0; }
    // Whether the program has ended, without waiting for it.
    bool Ended()
    {
        int status = 0;
        if (!exitCode_ && waitpid(pid_, &status, WNOHANG) == pid_)
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_.has_value();
    }
    // The program's exit code, and what the codes of the start itself mean.
    std::string Outcome() const
    {
        if (!exitCode_)
            return "still running";
        switch (*exitCode_)
        {
        case 120:
            return "exit 120: its output file could not be opened or the user not taken";
        case 121:
            return "exit 121: the program could not be executed as the other user (exec failed)";
        default:
            return "exit " + std::to_string(*exitCode_);
        }
    }
    std::string Output() const
    {
        std::ifstream file(output_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    int Wait()
    {
        int status = 0;
        if (!exitCode_ && waitpid(pid_, &status, 0) == pid_)
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_.value_or(-1);
    }

private:
    std::vector<std::string> arguments_;
    std::filesystem::path output_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// The peer's user is checked against the user of the process that runs the server, whoever that is.
// Here the server runs as a user of its own: a peer of this process's user (the administrator when the
// tests run as root, the one user a server that compared with no stored user would let in) is dropped
// before any request of it is received, and a peer of the server's user is served.
TEST(ChannelUserTest, ServerServesItsOwnUserAlone)
{
    const std::optional<uid_t> other = UnusedUserId();
    ASSERT_TRUE(other.has_value()) << "no free user id";
    const std::string why = WhyNotAsUser(*other);
    if (!why.empty())
        GTEST_SKIP() << why;
    IpcTestAddress files; // a private folder for the programs' output

    ProcessOfUser server(*other, {HALVO_TEST_CHANNEL_USER, "serve"}, files.Folder() / "server.txt");
    ASSERT_TRUE(server.Started());
    std::string address;
    WaitUntil(
        [&]
        {
            const std::string output = server.Output();
            const size_t at = output.find("address ");
            const size_t end = output.find('\n', at);
            if (at != std::string::npos && end != std::string::npos)
                address = output.substr(at + 8, end - at - 8);
            return !address.empty() || server.Ended();
        },
        30s);
    ASSERT_FALSE(address.empty()) << "server: " << server.Outcome() << "\n" << server.Output();
    struct FolderRemoval
    {
        std::filesystem::path folder;
        ~FolderRemoval()
        {
            std::error_code ignored; // a destructor that throws would end the test program
            std::filesystem::remove_all(folder, ignored);
        }
    } removal{std::filesystem::path(address.substr(6)).parent_path()};

    {
        Requester foreign(address.c_str(), 2000);
        EXPECT_EQ(foreign.Request("foreign"), std::nullopt);
    }
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            return server.Output().find("warning: IPCServer Refused peer of user " +
                                        std::to_string(geteuid())) != std::string::npos;
        },
        10s))
        << server.Output();

    ProcessOfUser peer(*other, {HALVO_TEST_CHANNEL_USER, "request", address, "own"},
                       files.Folder() / "peer.txt");
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.Wait(), 0) << "peer (" << peer.Outcome() << "):\n"
                              << peer.Output() << "server:\n"
                              << server.Output();
    const std::string served = server.Output();
    EXPECT_NE(served.find("request: own"), std::string::npos) << served;
    EXPECT_EQ(served.find("request: foreign"), std::string::npos) << served;
    EXPECT_EQ(served.find("Refused peer of user " + std::to_string(*other)), std::string::npos) << served;
}

#else

TEST(ChannelUserTest, ServerServesItsOwnUserAlone)
{
    GTEST_SKIP() << "a named pipe's users are kept out by the pipe's default security, not by the server; "
                    "under Wine every process runs as one and the same user, so no other user can try";
}

#endif

} // namespace
