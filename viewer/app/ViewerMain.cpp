// The viewer program's entry: WinMain on Windows, main elsewhere; both read the same options.

#include "platform/Console.h"
#include "platform/Platform.h"
#include "viewer/app/ViewerProgram.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs what windows.h declares.
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HalvoViewer::Platform::SendOutputToFileFromEnvironment();
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> options;
    for (int i = 1; arguments && i < count; ++i)
        options.push_back(HalvoViewer::Platform::ToNarrow(std::filesystem::path(arguments[i])));
    LocalFree(arguments);
    return HalvoViewer::Viewer::RunViewer(HalvoViewer::Viewer::ParseViewerCommandLine(options));
}
#else
int main(int argc, char** argv)
{
    HalvoViewer::Platform::SendOutputToFileFromEnvironment();
    const std::vector<std::string> options(argv + (argc > 0 ? 1 : 0), argv + argc);
    return HalvoViewer::Viewer::RunViewer(HalvoViewer::Viewer::ParseViewerCommandLine(options));
}
#endif
