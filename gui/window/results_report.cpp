// The results page: one section per finished scan, appended to "results.htm".
#include "gui/window/results_report.h"

#include "gui/core/failure.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/text_keys.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/scan/problem_collection.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <exception>
#include <new>
#include <unordered_map>

namespace lmx {
namespace {

// Both the run-log line and every error logged by SaveResults carry this name.
constexpr std::string_view kWhere = "SaveResults";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDocumentType =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">";

/// The next code point of UTF-8 text; an invalid byte stands for itself as U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t code = 0;
    // Lead bytes F0–F4 start four-byte sequences, E0–EF three and C2–DF two. Bytes 80–C1 and F5–FF
    // keep length 0 and become U+FFFD, consuming one byte.
    if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        code = lead & 0x07;
    } else if (lead >= 0xE0) {
        // F5–FF also reach this branch, and the length 0 they get here marks them invalid.
        length = lead < 0xF0 ? 3 : 0;
        code = lead & 0x0F;
    } else if (lead >= 0xC2) {
        length = 2;
        code = lead & 0x1F;
    }
    // A sequence cut off by the end of the text consumes only its lead byte, and the following
    // bytes are then read on their own.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        // A byte that is not a continuation (10xxxxxx) ends the attempt after the lead, so that
        // byte is read fresh next time. For example, C3 A9 gives 0x03, then (0x03<<6)|0x29 = 0xE9.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return code;
}

void AppendLine(std::string& page, std::string_view line) {
    page.append(line);
    page.append(kLineEnd);
}

void AppendHead(std::string& page) {
    const std::string title = EscapeForPage(
        ReplaceAll(GetText(text_keys::kSaveresultsTitle), "%1", Globals().ProgramName));
    AppendLine(page, std::string(kDocumentType) + "<html><head><title>" + title +
                         "</title></head><body>");
    AppendLine(page, "<h1>" + title + "</h1>");
    AppendLine(page, "");
}

/// Appends the section; false when a problem could not be read (the section ends there).
bool AppendSection(std::string& page) {
    const platform::SystemTime now = platform::LocalTime();
    const std::string date = platform::ShortDateText(now);
    // One timestamp, taken once, prefixes every problem in the section.
    const std::string stamp = date + " " + platform::LongTimeText(now) + ": ";
    classProblemCollection& problems = ProblemCollection();
    std::string count = GetText(text_keys::kSaveresultsProblemcount);
    // %1 receives the problem count and %2 today's date in short form; with 3 problems, "%1"
    // becomes "3".
    count = ReplaceAll(ReplaceAll(count, "%1", std::to_string(problems.Count())), "%2", date);
    AppendLine(page, "<h2>" + EscapeForPage(count) + "</h2>");
    AppendLine(page, "<hr />");
    // Problems are numbered from 1 through Count inclusive.
    for (int32_t i = 1; i <= problems.Count(); ++i) {
        const ProblemRef problem = problems.Problem(i);
        // A missing problem ends the section after the problems already appended.
        if (!problem)
            return false;
        AppendLine(page, "<p>");
        AppendLine(page,
                   "<strong>" +
                       EscapeForPage(stamp + problem->pStatusName() + ": " + problem->pName()) +
                       "</strong><br />");
        AppendLine(page, EscapeForPage(problem->pDescription));
        AppendLine(page, "</p>");
        AppendLine(page, "<hr />");
        AppendLine(page, "");
    }
    return true;
}

} // namespace

std::string EscapeForPage(std::string_view text) {
    std::string escaped;
    // The extra eighth is a guess for the room escapes need; the string still grows when more is
    // needed.
    escaped.reserve(text.size() + text.size() / 8);
    // ASCII passes through except the four specials; the apostrophe is kept as it is. Non-ASCII
    // text becomes numeric references, so é (C3 A9) becomes "&#233;".
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++at;
            switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
                break;
            }
            continue;
        }
        // Outside ASCII every code page differs, so the page names the character by number.
        escaped += "&#" + std::to_string(static_cast<uint32_t>(NextCodePoint(text, at))) + ";";
    }
    return escaped;
}

void SaveResults() noexcept {
    WriteRunLog(kWhere);
    try {
        const std::string path = PathOf(files::kResultsPage);
        std::string page;
        // The head is written only when the file does not exist yet, so later calls append just
        // one section each.
        if (!FileExists(path))
            AppendHead(page);
        // A section cut short by a problem that could not be read is still written. It is logged
        // as bad data only when the write itself succeeded.
        const bool complete = AppendSection(page);
        platform::File file;
        platform::Win32Error result = platform::OpenForAppending(path, file);
        if (result == platform::kSuccess)
            result = file.Write(page.data(), static_cast<uint32_t>(page.size()));
        if (result != platform::kSuccess)
            LogError(kWhere, Win32Failure(result));
        else if (!complete)
            LogError(kWhere, OwnFailure(kFailureBadData));
    } catch (const std::bad_alloc&) {
        LogError(kWhere, OwnFailure(kFailureOutOfMemory));
    } catch (const std::exception&) {
        LogError(kWhere, OwnFailure(kFailureUnexpected));
    }
}

void UseResultsInScan(ScanRunSteps& steps) {
    // Gives the scan run its SaveResults step.
    steps.SaveResults = [] { SaveResults(); };
}

} // namespace lmx
