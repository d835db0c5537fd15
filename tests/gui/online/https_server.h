// The HTTPS test server on the loopback address (tests/tools/https_test_server.py), started by
// CTest before the online tests (fixture https_server). Its state file, named by the
// environment variable LMX_HTTPS_STATE, gives the ports; the certificate is trusted by the
// machine (a test authority in the system's trust store), so both builds fetch from it as from
// any public server.
//
// Answers: a file under Root(); "/__bytes/<n>" n pattern bytes (byte i is i % 251);
// "/__empty"; "/__hang" (never answers); "/__close-mid-body/<n>" (announces n, sends n / 2,
// closes); "/__redirect?to=<url>"; "/__loop" (redirects to itself). RefusedPort() refuses at
// once; SilentPort() accepts and never answers. Every request line lands in the requests log.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lmx::testing {

class HttpsTestServer {
public:
    /// Reads the state file; Ready() is false when the server was not started.
    HttpsTestServer() {
        const char* path = std::getenv("LMX_HTTPS_STATE");
        if (path == nullptr)
            return;
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        state_ = text.str();
    }

    bool Ready() const { return HttpsPort() != 0; }

    uint16_t HttpsPort() const { return Port("https_port"); }
    uint16_t HttpPort() const { return Port("http_port"); }
    uint16_t RefusedPort() const { return Port("refused_port"); }
    uint16_t SilentPort() const { return Port("silent_port"); }

    /// "https://localhost:<port>" + path (path starts with "/").
    std::string Https(const std::string& path) const {
        return "https://localhost:" + std::to_string(HttpsPort()) + path;
    }
    std::string Http(const std::string& path) const {
        return "http://localhost:" + std::to_string(HttpPort()) + path;
    }

    /// The folder whose files the server answers, as this build names it.
    std::string Root() const { return HostPath(Text("root")); }

    /// The request lines ("GET /path?query") received so far.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream file(HostPath(Text("requests_log")), std::ios::binary);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

private:
    // The state file is the server's own small JSON: "key": number or "key": "text".
    std::string Text(const std::string& key) const {
        const size_t at = state_.find("\"" + key + "\":");
        if (at == std::string::npos)
            return "";
        const size_t open = state_.find('"', at + key.size() + 3);
        const size_t close = open == std::string::npos ? open : state_.find('"', open + 1);
        return close == std::string::npos ? "" : state_.substr(open + 1, close - open - 1);
    }
    uint16_t Port(const std::string& key) const {
        const size_t at = state_.find("\"" + key + "\":");
        if (at == std::string::npos)
            return 0;
        return static_cast<uint16_t>(
            std::strtoul(state_.c_str() + at + key.size() + 3, nullptr, 10));
    }
    static std::string HostPath(const std::string& unixPath) {
#ifdef _WIN32
        return "Z:" + unixPath; // the host's root is drive Z: under Wine
#else
        return unixPath;
#endif
    }

    std::string state_;
};

} // namespace lmx::testing
