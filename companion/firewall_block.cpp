// The firewall block.
#include "companion/firewall_block.h"

#include "companion/companion_log.h"
#include "companion/page_data.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/settings.h"
#include "platform/files.h"
#include "platform/firewall.h"

#include <cctype>
#include <new>

namespace lmx::companion {
namespace {

// A list file larger than this is read as empty, which ApplyFirewallBlock then treats as a wanted
// block with nothing to block.
constexpr uint64_t kMaxListBytes = 1024 * 1024;

// Accepts 1 to 3 digits, with no leading zero ("0" itself passes), whose value is at most
// maxValue: for 255, "255" passes while "256" and "010" do not.
bool IsDecimal(std::string_view text, int maxValue) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= maxValue;
}

bool IsIpv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const size_t dot = text.find('.');
        if (!IsDecimal(text.substr(0, dot), 255))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

// Takes groups of 1 to 4 hex digits separated by ':', with at most one "::" standing for missing
// groups. Without "::" exactly 8 groups are needed, and with it fewer than 8. "::" alone, "::1"
// and "1::" pass; "1:", "1::2::3" and a dotted IPv4 tail do not.
bool IsIpv6(std::string_view text) {
    if (text.size() < 2 || text.size() > 39)
        return false;
    int groups = 0;
    bool compressed = false;
    size_t i = 0;
    if (text.substr(0, 2) == "::") {
        compressed = true;
        i = 2;
    }
    while (i < text.size()) {
        size_t digits = 0;
        // The count stops at 5, so a group of five or more digits is found too long without
        // scanning all of it.
        while (i < text.size() && digits < 5 &&
               std::isxdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 4)
            return false;
        ++groups;
        if (i == text.size())
            break;
        if (text[i] != ':')
            return false;
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (compressed)
                return false;
            compressed = true;
            ++i;
        } else if (i == text.size()) {
            return false;
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

bool IsAddressOrNetwork(std::string_view entry) {
    const size_t slash = entry.find('/');
    const std::string_view address = entry.substr(0, slash);
    const bool v4 = IsIpv4(address);
    if (!v4 && !IsIpv6(address))
        return false;
    if (slash == std::string_view::npos)
        return true;
    return IsDecimal(entry.substr(slash + 1), v4 ? 32 : 128);
}

// Any failure to open, size or read gives an empty text; the text is cut to the bytes actually
// read.
std::string ReadBlockListFile(const std::string& path) {
    platform::File file;
    uint64_t size = 0;
    if (platform::OpenForReading(path, file) != platform::kSuccess ||
        file.Size(size) != platform::kSuccess || size > kMaxListBytes)
        return {};
    std::string text(size, '\0');
    uint32_t got = 0;
    if (file.Read(text.data(), static_cast<uint32_t>(size), got) != platform::kSuccess)
        return {};
    text.resize(got);
    return text;
}

void Record(FirewallOutcome outcome) {
    WriteSetup(kFirewallKey, FirewallOutcomeText(outcome), PathOf(files::kVariablesIni));
}

} // namespace

std::vector<std::string> ParseBlockList(std::string_view text, size_t& rejected) {
    std::vector<std::string> addresses;
    rejected = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (IsAddressOrNetwork(line))
            addresses.emplace_back(line);
        else
            ++rejected;
    }
    return addresses;
}

FirewallOutcome ApplyFirewallBlock() noexcept {
    try {
        const bool block = ReadSetupBool("block_spy_ips", false, PersistentDataFile());
        std::string addresses;
        if (block) {
            size_t rejected = 0;
            const std::vector<std::string> list =
                ParseBlockList(ReadBlockListFile(ProgramFolderFile(kBlockListFile)), rejected);
            if (rejected > 0)
                WriteCompanionLog("firewall: " + std::to_string(rejected) +
                                  " lines of the address list are no addresses, skipped");
            // The addresses are joined with commas into the one string the rule takes.
            for (const std::string& address : list)
                addresses += (addresses.empty() ? "" : ",") + address;
        }
        // Without addresses there is nothing to block; an old rule of ours is removed, which
        // also tells whether the machine has a firewall to ask.
        const bool nothingToBlock = block && addresses.empty();
        const platform::Win32Error error = platform::SetOutboundBlockRule(
            std::string(kFirewallRuleName), addresses, block && !nothingToBlock);
        // The outcomes are as follows. When the block is not wanted: kNone on success or with no
        // firewall, kFailed on another error. When it is wanted with addresses: kBlocked,
        // kUnavailable or kFailed. When it is wanted without addresses: kFailed, unless there is
        // no firewall, which gives kUnavailable.
        if (nothingToBlock && error != platform::kErrorNotSupported) {
            WriteCompanionLog("firewall: the address list is empty, nothing to block");
            Record(FirewallOutcome::kFailed);
            return FirewallOutcome::kFailed;
        }
        FirewallOutcome outcome = FirewallOutcome::kNone;
        if (error == platform::kErrorNotSupported) {
            WriteCompanionLog("firewall: blocking is not available on this machine");
            outcome = block ? FirewallOutcome::kUnavailable : FirewallOutcome::kNone;
        } else if (error != platform::kSuccess) {
            WriteCompanionLog(std::string("firewall: the rule could not be ") +
                              (block ? "added" : "removed") + ", error " + std::to_string(error));
            outcome = FirewallOutcome::kFailed;
        } else {
            WriteCompanionLog(block ? "firewall: outbound block rule in place"
                                    : "firewall: outbound block rule removed");
            outcome = block ? FirewallOutcome::kBlocked : FirewallOutcome::kNone;
        }
        Record(outcome);
        return outcome;
    } catch (const std::bad_alloc&) {
        return FirewallOutcome::kFailed;
    }
}

} // namespace lmx::companion
