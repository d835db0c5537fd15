// The page in a real browser: headless Chromium opens "index.htm" rendered on a planted machine,
// takes a screenshot (which must show something), and its DOM is read with libxml2: every link
// parses through lmx4's own dispatch parser to the action and arguments meant, and every hostile
// text is there as text, never as an element.
#include "companion/bandprobe.h"
#include "tests/companion/companion_fixture.h"
#include "tests/companion/page_sample.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lmx::companion::testing {
namespace {

namespace fs = std::filesystem;

/// What the browser made of the page.
struct Dom {
    std::vector<std::string> hrefs;
    std::multiset<std::string> elements;
    std::string text;
};

void Walk(xmlNode* node, Dom& dom) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = reinterpret_cast<const char*>(node->name);
            dom.elements.insert(name);
            if (name == "a") {
                if (xmlChar* href = xmlGetProp(node, BAD_CAST "href")) {
                    dom.hrefs.emplace_back(reinterpret_cast<const char*>(href));
                    xmlFree(href);
                }
            }
        } else if (node->type == XML_TEXT_NODE && node->content != nullptr) {
            dom.text += reinterpret_cast<const char*>(node->content);
        }
        Walk(node->children, dom);
    }
}

Dom ParseDom(const fs::path& file) {
    Dom dom;
    htmlDocPtr document = htmlReadFile(
        file.c_str(), "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (document == nullptr)
        return dom;
    Walk(xmlDocGetRootElement(document), dom);
    xmlFreeDoc(document);
    return dom;
}

/// The number of distinct colours of a PNG, and the share of pixels unlike the first one.
bool PngShowsSomething(const fs::path& file, std::string& why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        why = "not a PNG";
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        why = "cannot decode";
        return false;
    }
    std::set<uint32_t> colours;
    size_t differing = 0;
    const size_t count = pixels.size() / 3;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t colour = pixels[3 * i] << 16 | pixels[3 * i + 1] << 8 | pixels[3 * i + 2];
        colours.insert(colour);
        differing += pixels[3 * i] != pixels[0] || pixels[3 * i + 1] != pixels[1] ||
                     pixels[3 * i + 2] != pixels[2];
    }
    why = std::to_string(colours.size()) + " colours, " + std::to_string(differing) + " of " +
          std::to_string(count) + " pixels unlike the first";
    return colours.size() >= 8 && differing * 100 > count; // text and coloured boxes
}

std::string Chromium() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (fs::exists(candidate))
            return candidate;
    return {};
}

/// Runs headless Chromium with a fresh profile; the command's exit status.
int RunChromium(const fs::path& profile, const std::string& arguments, const fs::path& output) {
    const std::string command =
        Chromium() +
        " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --user-data-dir='" +
        profile.string() + "' " + arguments + " > '" + output.string() + "' 2>/dev/null";
    return std::system(command.c_str());
}

using Browser = CompanionTest;

TEST_F(Browser, PlantedPageShowsItsLinksAndTextsAsMeant) {
    ASSERT_FALSE(Chromium().empty()) << "chromium is missing: run scripts/install-deps";
    PlantMachine();
    ASSERT_TRUE(RenderPages());
    const fs::path page = Native(ToolsFile("index.htm"));
    const fs::path work = Native(machine_.Folder());
    const std::string url = "file://" + page.string();

    ASSERT_EQ(RunChromium(work / "profile-dom", "--dump-dom '" + url + "'", work / "dom.html"), 0);
    const Dom dom = ParseDom(work / "dom.html");

    // Every link of the page is a command of lmx4, and each parses to what is meant.
    std::vector<ExpectedLink> links;
    std::vector<ExpectedLink> kills;
    for (const std::string& href : dom.hrefs) {
        ExpectedLink link = LinkOf(href);
        if (link.action == "KILL_PROGRAM") {
            // The machine's own processes: their ids are numbers, nothing else.
            ASSERT_EQ(link.arguments.size(), 2u) << href;
            EXPECT_EQ(link.arguments[0].find_first_not_of("0123456789"), std::string::npos) << href;
            kills.push_back(link);
            continue;
        }
        links.push_back(link);
    }
    const std::vector<ExpectedLink> expected = {
        {"START_SCAN", {""}},
        {"START_OPTIMIZE", {""}},
        {"CLICK_OPTIONS", {""}},
        {"ROLLBACK_RESTORE", {"3", ""}},
        {"ROLLBACK_RESTORE", {"2", ""}},
        {"TURBO", {"basic", "on", ""}},
        {"TURBO", {"advanced", "on", ""}},
        {"TURBO", {"network", "off", ""}},
        {"JUNK_AUTORUN", {"off", ""}},
        {"JUNK_CLEAN", {""}},
        {"FIREWALL_BLOCK", {"off", ""}},
        {"CLICK_UPDATE", {""}},
        {"CLICK_HOME", {""}},
        {"LINK_BLANK", {"https://support.microsoft.com/windows"}},
    };
    EXPECT_EQ(links, expected);

    // The hostile texts are there as text; none of them made an element.
    for (const char* element : {"script", "img", "u", "iframe"})
        EXPECT_EQ(dom.elements.count(element), 0u) << element;
    for (const char* text :
         {"<script>alert('date')</script>, 14:05:09", "\"Tuesday\" & <u>16:00</u>",
          "HKLM\\Software\\<script>alert(\"x\")</script> & Co : <img src=x onerror=alert(1)>",
          "HKCU\\Software\\\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xE6\x97\xA5\xE6\x9C\xAC",
          "1/2/2024 & later", "Scan now"})
        EXPECT_NE(dom.text.find(text), std::string::npos) << text;

    ASSERT_EQ(RunChromium(work / "profile-shot",
                          "--window-size=1000,1400 --screenshot='" + (work / "shot.png").string() +
                              "' '" + url + "'",
                          work / "shot.log"),
              0);
    std::string why;
    EXPECT_TRUE(PngShowsSomething(work / "shot.png", why)) << why;
}

} // namespace
} // namespace lmx::companion::testing
