// OpenURL against the loopback HTTPS server: chunked reads with the progress call, empty
// answers, connections refused at once or never answered, broken bodies and redirects.
#include "https_server.h"
#include "online_fixture.h"

#include "gui/online/web_request.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lmx::testing {
namespace {

class OpenUrlTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        if (!server_.Ready())
            GTEST_SKIP() << "the HTTPS test server runs only under CTest (LMX_HTTPS_STATE)";
        // The 1.5 s timeout keeps the silent-port and hanging cases short.
        OnlineSeamsOf().timeoutMs = 1500;
    }

    /// OpenURL counting the progress calls.
    std::string Fetch(const std::string& address, const std::string& alternative = {},
                      bool showErrors = true) {
        // Reset here so each check sees only the progress calls of the fetch just made.
        progressCalls_ = 0;
        return OpenURL(
            address, alternative, [this] { ++progressCalls_; }, showErrors);
    }

    /// The rounds the last read loop logged (-1 when none was logged).
    int LoggedRounds() const {
        // The last logged count wins. substr(22) skips "OpenURL - loop count: ", which is 22
        // characters.
        int rounds = -1;
        for (const std::string& text : RunLogTexts())
            if (text.rfind("OpenURL - loop count: ", 0) == 0)
                rounds = std::stoi(text.substr(22));
        return rounds;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : view_.boxes)
            texts.push_back(box.text);
        return texts;
    }

    static std::string Pattern(size_t bytes) {
        std::string pattern(bytes, '\0');
        for (size_t i = 0; i < bytes; ++i)
            pattern[i] = static_cast<char>(i % 251);
        return pattern;
    }

    HttpsTestServer server_;
    int progressCalls_ = 0;
};

TEST_F(OpenUrlTest, BodyIsReadInChunksWithProgressAndEventsEachRound) {
    const std::string content = Fetch(server_.Https("/__bytes/100000"));
    EXPECT_EQ(content, Pattern(100000));
    // At most 2048 bytes a round, and a last round that reads nothing.
    EXPECT_GE(progressCalls_, 100000 / 2048 + 2);
    // Each read round logs once, calls progress once and pumps events once, so all three counts
    // match.
    EXPECT_EQ(LoggedRounds(), progressCalls_);
    EXPECT_EQ(view_.pendingEventRounds, progressCalls_);
    EXPECT_TRUE(view_.boxes.empty());
    // The server saw the decorated address.
    const std::vector<std::string> requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // OpenURL appends version, language, program, identifier and user-language parameters to the
    // address it requests.
    EXPECT_EQ(requests.back(), "GET /__bytes/100000?version=4.0.325&lang=cze&program=lmx4&w=0&u=" +
                                   GetUniqid() + "&s=&ul=cze");
}

TEST_F(OpenUrlTest, EmptyBodyIsAnEmptyAnswerAfterOneRound) {
    EXPECT_EQ(Fetch(server_.Https("/__empty")), "");
    // An empty body still takes one read round, which reads nothing.
    EXPECT_EQ(progressCalls_, 1);
    EXPECT_EQ(LoggedRounds(), 1);
}

TEST_F(OpenUrlTest, RefusedConnectionIsBlockedAndTriesTheAlternativeWithThePrimaryHost) {
    const std::string refused =
        "https://127.0.0.1:" + std::to_string(server_.RefusedPort()) + "/update.php";

    // A refused connection returns "0" and shows the "Blocked" text in a box captioned "Lumavex".
    EXPECT_EQ(Fetch(refused), "0");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Blocked"});
    EXPECT_EQ(view_.boxes.back().caption, "Lumavex");
    EXPECT_TRUE(
        RunLogHas("OpenHandles: internet connection propably blocked by firewall or antivirus"));

    view_.boxes.clear();
    // With showErrors false, the same failure returns "0" without a box.
    EXPECT_EQ(Fetch(refused, {}, false), "0");
    EXPECT_TRUE(view_.boxes.empty());

    EXPECT_EQ(Fetch(refused, server_.Https("/__bytes/10")), Pattern(10));
    EXPECT_TRUE(RunLogHas("Propably blocked, trying alternative URL"));
    // The alternative is fetched with an lbd parameter naming the refused host and port, placed
    // before the usual parameters.
    EXPECT_EQ(server_.Requests().back().rfind(
                  "GET /__bytes/10?lbd=127.0.0.1:" + std::to_string(server_.RefusedPort()) +
                      "&version=4.0.325&",
                  0),
              0u)
        << server_.Requests().back();

    // Both refused: blocked.
    view_.boxes.clear();
    EXPECT_EQ(Fetch(refused, refused), "0");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Blocked"});
}

TEST_F(OpenUrlTest, PeerThatNeverAnswersIsNoWorkingConnection) {
    const std::string addresses[] = {
        "https://127.0.0.1:" + std::to_string(server_.SilentPort()) + "/update.php",
        server_.Https("/__hang"),
    };
    for (const std::string& address : addresses) {
        view_.boxes.clear();
        // A silent port or a hanging answer gives "Not working", and the alternative is not tried,
        // because only a refused connection counts as blocked.
        EXPECT_EQ(Fetch(address, server_.Https("/__bytes/10")), "0") << address;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Not working"}) << address;
    }
    EXPECT_FALSE(RunLogHas("Propably blocked, trying alternative URL"));
}

TEST_F(OpenUrlTest, BodyCutShortIsNoAnswer) {
    // A body cut short gives an empty string and no box, unlike connection failures, which give
    // "0".
    EXPECT_EQ(Fetch(server_.Https("/__close-mid-body/100000")), "");
    EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(OpenUrlTest, RedirectsAreFollowedAFewTimesAndNeverFromHttpsToHttp) {
    const std::string toHttps = server_.Https("/__redirect?to=" + server_.Https("/__bytes/7"));
    EXPECT_EQ(Fetch(toHttps), Pattern(7));

    const std::string toHttp = server_.Https("/__redirect?to=" + server_.Http("/__bytes/8"));
    const std::string loop = server_.Https("/__loop");
    for (const std::string& address : {toHttp, loop}) {
        view_.boxes.clear();
        EXPECT_EQ(Fetch(address), "0") << address;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Not working"}) << address;
    }
    const auto requests = server_.Requests();
    // The loop is given up after six requests for /__loop.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.rfind("GET /__loop", 0) == 0; }),
              6);
    // The redirect from HTTPS to HTTP is refused without the HTTP address ever being requested.
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "GET /__bytes/8"), requests.end());
}

TEST_F(OpenUrlTest, AddressesThatAreNoWebAddressesAreNotRequested) {
    // The last address is 13 characters with a NUL kept after "/__bytes/5". It must be refused,
    // not cut at the NUL and fetched.
    const std::string addresses[] = {
        "file:///etc/hostname",
        "ftp://127.0.0.1/",
        "",
        std::string("https://localhost:") + std::to_string(server_.HttpsPort()) +
            std::string("/__bytes/5\0/x", 13),
    };
    for (const std::string& address : addresses) {
        view_.boxes.clear();
        EXPECT_EQ(Fetch(address), "0") << address;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Not working"}) << address;
    }
}

} // namespace
} // namespace lmx::testing
