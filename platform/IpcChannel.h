#pragma once

// Where the viewer's command channel lives and how the operating system protects it. The viewer
// listens and the client dials on the same address, which one function computes for both programs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace HalvoViewer::Platform
{

// Overrides the channel's address when set and not empty (tests give every run an address of its own).
inline constexpr const char* kIpcAddressVariable = "HALVO_IPC_ADDRESS";

// The address of the viewer's command channel. Windows: "ipc://halvoViewer" (a named pipe). POSIX:
// "ipc://" + the per-user runtime folder + "/halvoViewer". The environment variable above overrides
// both. Empty, with the reason in `error`, when no safe folder for the socket can be had.
std::string GetViewerIpcAddress(std::string* error = nullptr);

// The per-user runtime folder (POSIX): $XDG_RUNTIME_DIR when set, else ".halvo-runtime" in the user's
// home ($HOME, else the account's home; it must be the user's own and closed to others' writes), made
// with mode 0700 and checked by MakePrivateFolder. Empty, with the reason, when there is no such
// folder. Windows has none: empty, with the reason.
std::filesystem::path GetUserRuntimeFolder(std::string* error = nullptr);

// Makes `folder` (its parent must exist) or accepts it when it already exists, and checks that nobody
// else can reach into it: a real folder, not a symbolic link, owned by this user, no access for group
// or others. False with the reason in `error` otherwise; an existing folder is never changed. On
// Windows only the making and the kind are checked.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// The user id that a local channel's peer must have (POSIX); none where the operating system's own
// access control on the channel does that (Windows named pipes).
std::optional<uint64_t> GetLocalChannelUserId();

// The access mode a local channel's listening socket gets (POSIX: 0600, owner only); none on Windows.
std::optional<int> GetLocalChannelPermissions();

} // namespace HalvoViewer::Platform
