// A fresh machine with a language file holding the connection messages, a recording view
// that the web requests use, and the online seams reset around each test.
#pragma once

#include "../window/window_fixture.h"

#include "gui/online/web_request.h"

#include <string>

namespace lmx::testing {

class OnlineTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WriteLanguage("cze", std::u16string(kTestTexts) + u"internet_blocked=Blocked\r\n"
                                                          u"internet_notworking=Not working\r\n");
        OnlineSeamsOf() = OnlineSeams{};
        OnlineSeamsOf().view = [this] { return &view_; };
    }

    void TearDown() override {
        OnlineSeamsOf() = OnlineSeams{};
        WindowTest::TearDown();
    }

    /// Writes a key of section "Main" of an INI file.
    static void WriteMain(const std::string& path, const std::string& key,
                          const std::string& value) {
        WriteBytes(path, "[Main]\r\n" + key + "=" + value + "\r\n");
    }
};

} // namespace lmx::testing
