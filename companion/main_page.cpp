// The main page as HTML.
#include "companion/main_page.h"

#include "companion/html.h"
#include "gui/core/text_keys.h"

#include <cstdio>

namespace lmx::companion {

namespace keys = text_keys;

// Each key listed here is looked up by ReadMainPageData into MainPageData::texts, so a key used by
// the page but missing here shows as the bare key through Lookup's fallback.
const std::vector<std::string_view> kPageTextKeys = {
    keys::kProgramname,
    keys::kPageScanHeading,
    keys::kPageScanDate,
    keys::kPageScanNever,
    keys::kPageScanFound,
    keys::kPageScanUnrepaired,
    keys::kPageScanTotal,
    keys::kPageScanStart,
    keys::kPageUnknown,
    keys::kPageOptimizeHeading,
    keys::kPageOptimizeStatus0,
    keys::kPageOptimizeStatus2,
    keys::kPageOptimizeStatus3,
    keys::kPageOptimizeStatus4,
    keys::kPageOptimizeUnfinished,
    keys::kPageOptimizeStart,
    keys::kPageScheduleHeading,
    keys::kPageScheduleScan,
    keys::kPageScheduleOptimize,
    keys::kPageScheduleNone,
    keys::kPageOptions,
    keys::kPageRollbackHeading,
    keys::kPageRollbackNone,
    keys::kPageRollbackDate,
    keys::kPageRollbackChanges,
    keys::kPageRollbackItems,
    keys::kPageRollbackRestored,
    keys::kPageRollbackRestore,
    keys::kPageRollbackMore,
    keys::kPageTurboHeading,
    keys::kPageTurboBasic,
    keys::kPageTurboAdvanced,
    keys::kPageTurboNetwork,
    keys::kPageOn,
    keys::kPageOff,
    keys::kPageSwitchOn,
    keys::kPageSwitchOff,
    keys::kPageJunkHeading,
    keys::kPageJunkAutorun,
    keys::kPageJunkClean,
    keys::kPageJunkLast,
    keys::kPageJunkNever,
    keys::kPageFirewallHeading,
    keys::kPageFirewallBlock,
    keys::kPageFirewallActive,
    keys::kPageFirewallUnavailable,
    keys::kPageFirewallFailed,
    keys::kPageNetworkHeading,
    keys::kPageNetworkProgram,
    keys::kPageNetworkId,
    keys::kPageNetworkConnections,
    keys::kPageNetworkEnd,
    keys::kPageNetworkNone,
    keys::kPageNetworkUnavailable,
    keys::kPageSpeed,
    keys::kPageSpeedNotMeasured,
    keys::kPageUpdate,
    keys::kPageHome,
    keys::kPageHelp,
    keys::kPageVersion,
};

namespace {

/// The page's own style sheet: plain, readable at the main window's size, nothing fetched.
constexpr std::string_view kStyleSheet =
    "body{font-family:Segoe UI,Tahoma,Arial,sans-serif;font-size:13px;color:#1d2a33;"
    "background:#f4f7f9;margin:0;padding:12px}"
    "h1{font-size:18px;margin:0 0 10px}"
    "h2{font-size:14px;margin:0 0 6px;color:#0b5a8a}"
    "section{background:#fff;border:1px solid #d5dee5;border-radius:4px;padding:8px 10px;"
    "margin:0 0 10px}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{text-align:left;padding:2px 6px;border-bottom:1px solid #eef2f5;vertical-align:top}"
    "th{font-weight:600;color:#50606b}"
    "td.n{text-align:right}"
    "a{color:#0b5a8a}"
    "a.button{display:inline-block;background:#0b76b8;color:#fff;text-decoration:none;"
    "padding:3px 10px;border-radius:3px;margin:4px 4px 0 0}"
    ".good{color:#1f7a1f}.moderate{color:#a36a00}.bad{color:#b3261e}.muted{color:#7a8891}"
    "footer{font-size:11px;color:#7a8891}";

/// Writes the page; every Text is escaped, every Raw is markup of this file.
class PageWriter {
public:
    // The writer keeps a reference to the data, so the data must outlive it. Reserving 64 KiB up
    // front spares the string repeated growth while the sections are appended.
    explicit PageWriter(const MainPageData& data) : data_(data) { page_.reserve(64 * 1024); }

    // Moves the page out, which leaves the writer's buffer in a moved-from state, so this is
    // called once, after the last section.
    std::string Take() { return std::move(page_); }

    void Raw(std::string_view markup) { page_ += markup; }
    // Text from the data goes through AppendHtmlText, so names and dates cannot inject markup.
    void Text(std::string_view text) { AppendHtmlText(page_, text); }
    // Digits need no escaping, so numbers are appended as they are. Number takes unsigned ids and
    // counts, and SignedNumber takes the int32 counts and item numbers.
    void Number(uint64_t number) { page_ += std::to_string(number); }
    void SignedNumber(int64_t number) { page_ += std::to_string(number); }

    /// The text of a key; the key itself when the language file has none.
    std::string_view Lookup(std::string_view key) const {
        // Builds a std::string for each lookup because the map is keyed by std::string. The view
        // returned points into data_.texts and stays valid as long as the data does.
        const auto found = data_.texts.find(std::string(key));
        // A key that is missing or has empty text falls back to the key itself, so an incomplete
        // language file still shows something on the page.
        return found == data_.texts.end() || found->second.empty()
                   ? key
                   : std::string_view(found->second);
    }
    /// The text of a key, escaped, with "%1" and "%2" replaced by the escaped values.
    void Localized(std::string_view key, std::string_view first = {},
                   std::string_view second = {}) {
        const std::string_view text = Lookup(key);
        size_t start = 0;
        // Walks the text from one '%' to the next. For example, "Found %1 of %2" with first "3"
        // and second "7" gives "Found 3 of 7". Each piece and each value is escaped separately.
        while (start < text.size()) {
            const size_t mark = text.find('%', start);
            // No further '%', or a '%' as the last character, ends the walk. The rest of the text,
            // including a trailing '%', is written as it is: "100%" stays "100%".
            if (mark == std::string_view::npos || mark + 1 >= text.size()) {
                Text(text.substr(start));
                return;
            }
            Text(text.substr(start, mark - start));
            const char which = text[mark + 1];
            // Only %1 and %2 are placeholders. A value that was not passed is the empty view, so
            // "%2" with no second value vanishes.
            if (which == '1' || which == '2') {
                Text(which == '1' ? first : second);
                start = mark + 2;
            } else {
                // Any other '%' is written literally, and scanning resumes at the following
                // character. So "%%1" gives "%" followed by the first value.
                Text("%");
                start = mark + 1;
            }
        }
    }
    /// A link that lmx4 takes as a command; the address is built from fixed words and
    /// numbers only.
    void ActionLink(std::string_view address, std::string_view key, bool button = true) {
        // Plain links (button false) are used inside table cells and the footer. Buttons are used
        // for the section-wide commands.
        Raw(button ? "<a class=\"button\" href=\"" : "<a href=\"");
        // The address is escaped like any text, although every caller builds it from fixed words
        // and numbers.
        Text(address);
        Raw("\">");
        Localized(key);
        Raw("</a>");
    }
    // Opens a row with a localized label and an open data cell. The caller writes the cell's
    // content and must close it with EndRow.
    void Row(std::string_view labelKey) {
        Raw("<tr><th>");
        Localized(labelKey);
        Raw("</th><td>");
    }
    void EndRow() { Raw("</td></tr>"); }

private:
    const MainPageData& data_;
    std::string page_;
};

/// The language code of the page's lang attribute.
std::string_view HtmlLanguage(std::string_view code) {
    // Maps lmx4's language codes to HTML language tags. Every code not listed, including "en_US",
    // falls back to "en".
    if (code == "cze")
        return "cs";
    if (code == "sk")
        return "sk";
    if (code == "plk")
        return "pl";
    if (code == "de_DE")
        return "de";
    if (code == "hu")
        return "hu";
    return "en";
}

// A count that was absent or unreadable in the settings shows the localized "unknown" text instead
// of a number.
void OptionalNumber(PageWriter& page, const std::optional<int32_t>& number) {
    if (number)
        page.SignedNumber(*number);
    else
        page.Localized(keys::kPageUnknown);
}

void ScanSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"scan\"><h2>");
    page.Localized(keys::kPageScanHeading);
    page.Raw("</h2><table>");
    page.Row(keys::kPageScanDate);
    // An empty date means no scan has been recorded, and it shows the "never" text.
    if (data.lastScanDate.empty())
        page.Localized(keys::kPageScanNever);
    else
        page.Text(data.lastScanDate);
    page.EndRow();
    page.Row(keys::kPageScanFound);
    OptionalNumber(page, data.problemsFound);
    page.EndRow();
    page.Row(keys::kPageScanUnrepaired);
    OptionalNumber(page, data.problemsUnrepaired);
    page.EndRow();
    // This row is built by hand rather than with Row because its label takes totalRepairsSince as
    // %1.
    page.Raw("<tr><th>");
    page.Localized(keys::kPageScanTotal, data.totalRepairsSince);
    page.Raw("</th><td>");
    OptionalNumber(page, data.totalRepairs);
    page.EndRow();
    page.Raw("</table>");
    page.ActionLink("action:START_SCAN:", keys::kPageScanStart);
    page.Raw("</section>\n");
}

void OptimizationSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"optimize\"><h2>");
    page.Localized(keys::kPageOptimizeHeading);
    page.Raw("</h2><p>");
    // Each status picks a colour class of kStyleSheet. The text keys are numbered by the enum's
    // values, so kGood (2) uses Status2.
    switch (data.optimization) {
    case OptimizationStatus::kGood:
        page.Raw("<span class=\"good\">");
        page.Localized(keys::kPageOptimizeStatus2);
        break;
    case OptimizationStatus::kModerate:
        page.Raw("<span class=\"moderate\">");
        page.Localized(keys::kPageOptimizeStatus3);
        break;
    case OptimizationStatus::kBad:
        page.Raw("<span class=\"bad\">");
        page.Localized(keys::kPageOptimizeStatus4);
        break;
    case OptimizationStatus::kNotAnalysed:
        page.Raw("<span class=\"muted\">");
        page.Localized(keys::kPageOptimizeStatus0);
        break;
    }
    page.Raw("</span></p>");
    // An optimization that was stopped or failed adds a notice below the status but does not
    // change the status shown.
    if (data.optimizationUnfinished) {
        page.Raw("<p class=\"unfinished\">");
        page.Localized(keys::kPageOptimizeUnfinished);
        page.Raw("</p>");
    }
    page.ActionLink("action:START_OPTIMIZE:", keys::kPageOptimizeStart);
    page.Raw("</section>\n");
}

void ScheduleSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"schedules\"><h2>");
    page.Localized(keys::kPageScheduleHeading);
    page.Raw("</h2><table>");
    // Pairs each label with a pointer to its string, so the loop copies no text. An empty string
    // means nothing is scheduled.
    for (const auto& [key, text] :
         {std::pair{keys::kPageScheduleScan, &data.nextScan},
          std::pair{keys::kPageScheduleOptimize, &data.nextOptimization}}) {
        page.Row(key);
        if (text->empty())
            page.Localized(keys::kPageScheduleNone);
        else
            page.Text(*text);
        page.EndRow();
    }
    page.Raw("</table>");
    page.ActionLink("action:CLICK_OPTIONS:", keys::kPageOptions);
    page.Raw("</section>\n");
}

void RollbackSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"rollback\"><h2>");
    page.Localized(keys::kPageRollbackHeading);
    page.Raw("</h2>");
    // Without sets, the section holds only a muted note and is closed here, so no empty table is
    // written.
    if (data.rollbackSets.empty()) {
        page.Raw("<p class=\"muted\">");
        page.Localized(keys::kPageRollbackNone);
        page.Raw("</p></section>\n");
        return;
    }
    page.Raw("<table><tr><th>");
    page.Localized(keys::kPageRollbackDate);
    page.Raw("</th><th>");
    page.Localized(keys::kPageRollbackChanges);
    page.Raw("</th><th>");
    page.Localized(keys::kPageRollbackItems);
    page.Raw("</th><th></th></tr>\n");
    for (const RollbackSetView& set : data.rollbackSets) {
        page.Raw("<tr><td>");
        // ReadRollbackFile leaves the date empty when it was missing or not in the store's date
        // form. Such sets show "unknown".
        if (set.date.empty())
            page.Localized(keys::kPageUnknown);
        else
            page.Text(set.date);
        page.Raw("</td><td>");
        page.Text(set.description);
        page.Raw("</td><td class=\"n\">");
        page.SignedNumber(set.itemCount);
        page.Raw("</td><td>");
        // A restored set gets a muted label instead of a link, so the same set cannot be restored
        // again from the page.
        if (set.restored) {
            page.Raw("<span class=\"muted\">");
            page.Localized(keys::kPageRollbackRestored);
            page.Raw("</span>");
        } else {
            // The set number becomes the command's argument. For set 12 the address is
            // "action:ROLLBACK_RESTORE:12:".
            page.ActionLink("action:ROLLBACK_RESTORE:" + std::to_string(set.number) + ":",
                            keys::kPageRollbackRestore, false);
        }
        page.Raw("</td></tr>\n");
    }
    page.Raw("</table>");
    // Counts the sets beyond the shown limit. With 5 more sets the note receives "5" as %1.
    if (data.rollbackSetsNotShown > 0) {
        page.Raw("<p class=\"muted\">");
        page.Localized(keys::kPageRollbackMore, std::to_string(data.rollbackSetsNotShown));
        page.Raw("</p>");
    }
    page.Raw("</section>\n");
}

/// On/off state and the link that flips it.
void Switch(PageWriter& page, bool on, const std::string& addressStem) {
    // Shows the current state and links to the opposite one. The address ends with the state to
    // switch to.
    page.Raw(on ? "<span class=\"good\">" : "<span class=\"muted\">");
    page.Localized(on ? keys::kPageOn : keys::kPageOff);
    page.Raw("</span> ");
    // For example, with turbo basic on, the stem "action:TURBO:basic:" gives the link
    // "action:TURBO:basic:off:" labelled with the "switch off" text.
    page.ActionLink(addressStem + (on ? "off:" : "on:"),
                    on ? keys::kPageSwitchOff : keys::kPageSwitchOn, false);
}

void TuningSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"turbo\"><h2>");
    page.Localized(keys::kPageTurboHeading);
    page.Raw("</h2><table>");
    // Each profile pairs its label key with the fixed word used in its command address and its
    // current state.
    const std::pair<std::string_view, std::pair<std::string_view, bool>> profiles[] = {
        {keys::kPageTurboBasic, {"basic", data.turboBasic}},
        {keys::kPageTurboAdvanced, {"advanced", data.turboAdvanced}},
        {keys::kPageTurboNetwork, {"network", data.turboNetwork}},
    };
    for (const auto& [key, profile] : profiles) {
        page.Row(key);
        Switch(page, profile.second, "action:TURBO:" + std::string(profile.first) + ":");
        page.EndRow();
    }
    page.Raw("</table></section>\n");

    page.Raw("<section id=\"junk\"><h2>");
    page.Localized(keys::kPageJunkHeading);
    page.Raw("</h2><table>");
    page.Row(keys::kPageJunkAutorun);
    Switch(page, data.junkAutorun, "action:JUNK_AUTORUN:");
    page.EndRow();
    page.Raw("</table><p>");
    // A summary exists only once a cleaning has been recorded with a date. Otherwise the muted
    // "never" text is shown.
    if (data.lastJunkClean) {
        char bytes[32];
        // Converts bytes to binary megabytes with one decimal. For example, 5,242,880 bytes gives
        // "5.0 MB". The result is passed as %2 beside the file count as %1.
        std::snprintf(bytes, sizeof bytes, "%.1f MB",
                      static_cast<double>(data.lastJunkClean->bytes) / (1024.0 * 1024.0));
        page.Text(data.lastJunkClean->date);
        page.Raw(": ");
        page.Localized(keys::kPageJunkLast, std::to_string(data.lastJunkClean->files), bytes);
    } else {
        page.Raw("<span class=\"muted\">");
        page.Localized(keys::kPageJunkNever);
        page.Raw("</span>");
    }
    page.Raw("</p>");
    page.ActionLink("action:JUNK_CLEAN:", keys::kPageJunkClean);
    page.Raw("</section>\n");

    page.Raw("<section id=\"firewall\"><h2>");
    page.Localized(keys::kPageFirewallHeading);
    page.Raw("</h2><table>");
    page.Row(keys::kPageFirewallBlock);
    Switch(page, data.blockSpyIps, "action:FIREWALL_BLOCK:");
    page.EndRow();
    // The switch below reports the firewall's actual outcome. The block setting alone only sets
    // the switch, and kNone adds no paragraph.
    page.Raw("</table>");
    // Only a block the firewall confirmed is called a block.
    switch (data.firewall) {
    case FirewallOutcome::kBlocked:
        page.Raw("<p class=\"good\">");
        page.Localized(keys::kPageFirewallActive);
        page.Raw("</p>");
        break;
    case FirewallOutcome::kUnavailable:
        page.Raw("<p class=\"moderate\">");
        page.Localized(keys::kPageFirewallUnavailable);
        page.Raw("</p>");
        break;
    case FirewallOutcome::kFailed:
        page.Raw("<p class=\"bad\">");
        page.Localized(keys::kPageFirewallFailed);
        page.Raw("</p>");
        break;
    case FirewallOutcome::kNone:
        break;
    }
    page.Raw("</section>\n");
}

void NetworkSection(PageWriter& page, const MainPageData& data) {
    page.Raw("<section id=\"network\"><h2>");
    page.Localized(keys::kPageNetworkHeading);
    page.Raw("</h2><p>");
    page.Localized(keys::kPageSpeed);
    page.Raw(" ");
    if (data.internetSpeedMbps) {
        char speed[32];
        // Formats the stored measurement with one decimal. For example, 12.34 gives "12.3 Mbit/s".
        // It is written as escaped text.
        std::snprintf(speed, sizeof speed, "%.1f Mbit/s", *data.internetSpeedMbps);
        page.Text(speed);
    } else {
        page.Raw("<span class=\"muted\">");
        page.Localized(keys::kPageSpeedNotMeasured);
        page.Raw("</span>");
    }
    page.Raw("</p>");
    // Unreadable connection tables and an empty list are told apart. The first shows "unavailable"
    // and the second "none", and either way no table is written.
    if (!data.networkAvailable || data.network.empty()) {
        page.Raw("<p class=\"muted\">");
        page.Localized(data.networkAvailable ? keys::kPageNetworkNone
                                             : keys::kPageNetworkUnavailable);
        page.Raw("</p></section>\n");
        return;
    }
    page.Raw("<table><tr><th>");
    page.Localized(keys::kPageNetworkProgram);
    page.Raw("</th><th>");
    page.Localized(keys::kPageNetworkId);
    page.Raw("</th><th>");
    page.Localized(keys::kPageNetworkConnections);
    page.Raw("</th><th></th></tr>\n");
    for (const NetworkProcess& process : data.network) {
        page.Raw("<tr><td>");
        page.Text(process.name);
        page.Raw("</td><td class=\"n\">");
        // Only the total connection count is shown. NetworkProcess::listening is not part of the
        // table.
        page.Number(process.processId);
        page.Raw("</td><td class=\"n\">");
        page.Number(process.connections);
        page.Raw("</td><td>");
        // The process id is the only argument. For pid 4321 the address is
        // "action:KILL_PROGRAM:4321:".
        page.ActionLink("action:KILL_PROGRAM:" + std::to_string(process.processId) + ":",
                        keys::kPageNetworkEnd, false);
        page.Raw("</td></tr>\n");
    }
    page.Raw("</table></section>\n");
}

} // namespace

std::string RenderMainPage(const MainPageData& data) {
    PageWriter page(data);
    // The lang attribute comes from HtmlLanguage, so it is one of a fixed set of tags and needs no
    // escaping.
    page.Raw("<!DOCTYPE html>\n<html lang=\"");
    page.Raw(HtmlLanguage(data.languageCode));
    page.Raw("\"><head><meta charset=\"utf-8\"><title>");
    page.Localized(keys::kProgramname);
    page.Raw("</title><style>");
    page.Raw(kStyleSheet);
    page.Raw("</style></head>\n<body><h1>");
    page.Localized(keys::kProgramname);
    page.Raw("</h1>\n");
    // The sections are written in this fixed order, and each one closes its own section element.
    ScanSection(page, data);
    OptimizationSection(page, data);
    ScheduleSection(page, data);
    RollbackSection(page, data);
    TuningSection(page, data);
    NetworkSection(page, data);
    page.Raw("<footer>");
    page.ActionLink("action:CLICK_UPDATE:", keys::kPageUpdate, false);
    page.Raw(" | ");
    page.ActionLink("action:CLICK_HOME:", keys::kPageHome, false);
    page.Raw(" | ");
    page.ActionLink("action:LINK_BLANK:" + std::string(kHelpPageAddress), keys::kPageHelp, false);
    // The version part is left out entirely when no version is stored. Otherwise the version is
    // passed as %1 of the version text.
    if (!data.programVersion.empty()) {
        page.Raw(" | ");
        page.Localized(keys::kPageVersion, data.programVersion);
    }
    page.Raw("</footer>\n</body></html>\n");
    return page.Take();
}

} // namespace lmx::companion
