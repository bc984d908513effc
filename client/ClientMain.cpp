// The client program's entry. The plug-in starts it with the exported scene's path first; the
// arguments are taken in the system's narrow code page.

#include "client/ClientFlow.h"
#include "engine/core/Log.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    HalvoViewer::Engine::Core::InitializeLogger(HalvoViewer::Engine::Core::LogLevel::Info);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    HalvoViewer::ClientEnvironment environment = HalvoViewer::DefaultClientEnvironment();
    environment.viewerExecutable = HalvoViewer::ViewerExecutablePath();
    return HalvoViewer::RunClient(arguments, environment);
}
