// Web requests on a scratch machine: the time of one DecorateUrl (it builds the machine
// description anew on every call when the user allows it), and the download of a 50 MB file
// through OpenURL from the loopback HTTPS test server, next to curl fetching the same file in
// the same run (host build; the Windows build prints its own figure and the command for curl).
//
// The server is tests/tools/https_test_server.py: the host build starts it itself; for the
// Windows build start it first and name its state file in LMX_HTTPS_STATE:
//   python3 tests/tools/https_test_server.py start --state /tmp/s.json --root /tmp/r
//   LMX_HTTPS_STATE=Z:/tmp/s.json wine build/windows/bench/online_bench.exe
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/options.h"
#include "gui/online/web_request.h"
#include "platform/files.h"
#include "platform/test_machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

constexpr int kDecorations = 200;
constexpr uint64_t kDownloadBytes = 50ull * 1000 * 1000;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double MillisecondsPerDecoration(bool telemetry) {
    Options().telemetry_allowed().value(telemetry);
    size_t length = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kDecorations; ++i)
        length += DecorateUrl("https://www.lumavex.com/update.php?check=1", "").size();
    const double ms = Seconds(Clock::now() - start) * 1000 / kDecorations;
    return length > 0 ? ms : 0;
}

/// The HTTPS port of the state file, 0 when there is none.
int ServerPort(const std::string& statePath) {
    std::ifstream file(statePath);
    std::stringstream text;
    text << file.rdbuf();
    const std::string state = text.str();
    const size_t at = state.find("\"https_port\":");
    return at == std::string::npos ? 0 : std::atoi(state.c_str() + at + 13);
}

} // namespace

int main() {
    platform::ScratchMachine machine;
    Folders().program = machine.Folder();
    Folders().programData = machine.Folder();
    for (const std::string& folder : {ToolsFolder(), PersistentFolder()})
        (void)platform::CreateFolder(folder.substr(0, folder.size() - 1));
    Options().Reload();

    std::printf("DecorateUrl, %d calls each:\n", kDecorations);
    std::printf("  with the machine description: %.3f ms per call\n",
                MillisecondsPerDecoration(true));
    std::printf("  without it (no consent):      %.3f ms per call\n",
                MillisecondsPerDecoration(false));

    std::string statePath;
    if (const char* state = std::getenv("LMX_HTTPS_STATE"))
        statePath = state;
#ifndef _WIN32
    const bool ownServer = statePath.empty();
    if (ownServer) {
        statePath = "/tmp/lmx-online-bench-state.json";
        const std::string start = "python3 " LMX_SOURCE_DIR "/tests/tools/https_test_server.py "
                                  "start --state " +
                                  statePath + " --root /tmp/lmx-online-bench";
        if (std::system(start.c_str()) != 0) {
            std::printf("the test server did not start\n");
            return 1;
        }
    }
#endif
    const int port = ServerPort(statePath);
    if (port == 0) {
        std::printf("no test server (LMX_HTTPS_STATE): download not measured\n");
        return 0;
    }
    const std::string address =
        "https://localhost:" + std::to_string(port) + "/__bytes/" + std::to_string(kDownloadBytes);
    Options().telemetry_allowed().value(false);
    uint64_t rounds = 0;
    const auto start = Clock::now();
    const std::string content = OpenURL(
        address, "", [&] { ++rounds; }, false);
    const double seconds = Seconds(Clock::now() - start);
    std::printf("Download of %llu bytes through OpenURL: %.2f s, %.1f MB/s (%llu rounds, %s)\n",
                static_cast<unsigned long long>(kDownloadBytes), seconds,
                kDownloadBytes / seconds / 1e6, static_cast<unsigned long long>(rounds),
                content.size() == kDownloadBytes ? "complete" : "INCOMPLETE");
#ifndef _WIN32
    const std::string curl = "curl -s -o /dev/null '" + address + "'";
    const auto curlStart = Clock::now();
    const int curlResult = std::system(curl.c_str());
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    std::printf("\nSame file with curl (process start included): %.2f s, %.1f MB/s%s\n",
                curlSeconds, kDownloadBytes / curlSeconds / 1e6,
                curlResult == 0 ? "" : " (failed)");
    if (ownServer) {
        const std::string stop = "python3 " LMX_SOURCE_DIR "/tests/tools/https_test_server.py "
                                 "stop --state " +
                                 statePath;
        (void)std::system(stop.c_str());
    }
#else
    std::printf("curl of the same file on the host: curl -s -o /dev/null '%s'\n", address.c_str());
#endif
    return 0;
}
