// Reading the page's data.
#include "companion/page_data.h"

#include "companion/companion_log.h"
#include "companion/html.h"
#include "companion/network_view.h"
#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "gui/core/texts.h"
#include "gui/repair/rollback.h"
#include "gui/repair/rollback_file.h"
#include "gui/scan/registry_access.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace lmx::companion {
namespace {

// In the app log, the number of problems found follows this text and runs up to the next ';'.
constexpr std::string_view kScanFinishedLine = "Scan finished (found problems, time in msec);";
/// The end of the app log that is searched for the last scan (a scan writes it at its end).
constexpr uint32_t kAppLogTailBytes = 256 * 1024;
/// 100-ns intervals per day.
constexpr uint64_t kFileTimeDay = 864000000000ull;
/// A status this many days old counts as not analysed.
constexpr int kStatusMaxAgeDays = 30;

/// A set number as the store writes it: decimal digits without a leading zero.
bool ParseSetNumber(std::string_view text, int32_t& number) {
    // At most 9 digits, so the value stays below INT32_MAX. A leading zero rejects both "0" and
    // "07", while "123" gives 123.
    if (text.empty() || text.size() > 9 || text[0] == '0')
        return false;
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    number = value;
    return true;
}

/// The store's date form "dd.mm.yyyy hh:mm".
bool IsRollbackDate(std::string_view text) {
    // A '0' in the pattern stands for any digit, and every other character must match exactly: two
    // digits, a dot, two digits, a dot, four digits, a space, two digits, a colon, two digits.
    constexpr std::string_view kForm = "00.00.0000 00:00";
    if (text.size() != kForm.size())
        return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == '0' ? !digit : text[i] != kForm[i])
            return false;
    }
    return true;
}

std::string SetDescription(const RollbackDocument& document, const RollbackSection& sets,
                           int32_t number) {
    // A stored, non-empty description is preferred. Otherwise the set's first item is loaded to
    // describe it.
    if (const std::string* stored = sets.Find("description_" + std::to_string(number));
        stored != nullptr && !stored->empty())
        return ShortenText(*stored, kMaxDescriptionCharacters);
    classOneRollback first;
    // A set whose first item cannot be loaded gets an empty description.
    if (!first.LoadFromFile(document, number, 1))
        return {};
    const classRegValue& value = first.Value();
    // Builds root key name, backslash and key path. The " : value name" part is added only when
    // the value has a name.
    std::string description(RootKeyName(value.pRegRootKey()));
    description += '\\';
    description += value.pRegKeyName();
    if (!value.pRegValueName().empty()) {
        description += " : ";
        description += value.pRegValueName();
    }
    return ShortenText(description, kMaxDescriptionCharacters);
}

int32_t CountItems(const RollbackDocument& document, int32_t number) {
    const std::string prefix = "item_" + std::to_string(number) + "_";
    int32_t count = 0;
    // Counts item_N_1, item_N_2 and so on up to the first gap. Items 1, 2 and 4 give 2.
    while (count < INT32_MAX && document.Find(prefix + std::to_string(count + 1)) != nullptr)
        ++count;
    return count;
}

std::string VariablesIni() {
    return PathOf(files::kVariablesIni);
}

std::optional<double> ReadSpeed() {
    const std::string text = ReadSetup(kSpeedKey, "", VariablesIni());
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const double speed = std::strtod(text.c_str(), &end);
    // Rejects text with no number, with trailing characters, zero, negative, NaN (which fails
    // speed > 0) and values above 1e6. "12.5" gives 12.5, and "12.5x" is logged and ignored.
    if (end == text.c_str() || *end != '\0' || !(speed > 0) || speed > 1e6) {
        WriteCompanionLog("variables.ini: internet speed " + text + " is not a measurement");
        return std::nullopt;
    }
    return speed;
}

std::optional<JunkSummary> ReadJunkSummary() {
    const std::string path = VariablesIni();
    JunkSummary summary;
    // Without a recorded date there is no summary, even when counts are stored.
    summary.date = ReadSetup(kJunkDateKey, "", path);
    if (summary.date.empty())
        return std::nullopt;
    // Ten characters is the length of the yyyy-mm-dd form.
    summary.date = ShortenText(summary.date, 10);
    const std::string files = ReadSetup(kJunkFilesKey, "0", path);
    const std::string bytes = ReadSetup(kJunkBytesKey, "0", path);
    // strtoull reads digits that are missing or not numbers as 0, so a damaged count shows as zero
    // rather than dropping the summary.
    summary.files = std::strtoull(files.c_str(), nullptr, 10);
    summary.bytes = std::strtoull(bytes.c_str(), nullptr, 10);
    return summary;
}

} // namespace

std::optional<int32_t> StoredCount(const std::string& text, std::string_view what) noexcept {
    // An empty setting means nothing is stored and is not logged. A negative value or one that
    // cannot be parsed is logged with at most 40 of its characters.
    if (text.empty())
        return std::nullopt;
    int32_t value = 0;
    if (!ParseWholeNumber(text, value) || value < 0) {
        WriteCompanionLog("skipped " + std::string(what) + ": " + ShortenText(text, 40) +
                          " is not a count");
        return std::nullopt;
    }
    return value;
}

std::string_view FirewallOutcomeText(FirewallOutcome outcome) noexcept {
    switch (outcome) {
    case FirewallOutcome::kBlocked:
        return "blocked";
    case FirewallOutcome::kUnavailable:
        return "unavailable";
    case FirewallOutcome::kFailed:
        return "failed";
    case FirewallOutcome::kNone:
        break;
    }
    return "none";
}

FirewallOutcome FirewallOutcomeOf(std::string_view text) noexcept {
    // The reverse of FirewallOutcomeText. Any other text, including "none" or an empty value,
    // reads as kNone.
    for (const FirewallOutcome outcome :
         {FirewallOutcome::kBlocked, FirewallOutcome::kUnavailable, FirewallOutcome::kFailed})
        if (text == FirewallOutcomeText(outcome))
            return outcome;
    return FirewallOutcome::kNone;
}

void ReadRollbackSets(const std::string& path, MainPageData& data) noexcept {
    try {
        // The file changes only when lmx4 repairs or restores: an unchanged file is not read
        // again, which keeps a refresh fast with thousands of sets.
        struct Cache {
            std::string path;
            uint64_t size = 0;
            uint64_t lastWriteTime = 0;
            std::vector<RollbackSetView> sets;
            size_t notShown = 0;
        };
        static Cache cache;
        platform::FindData stamp;
        // Without size and write time, the file cannot be recognized as unchanged, so it is read
        // every time and not cached.
        const bool stamped = platform::GetAttributesEx(path, stamp) == platform::kSuccess;
        if (stamped && cache.path == path && cache.size == stamp.size &&
            cache.lastWriteTime == stamp.lastWriteTime) {
            data.rollbackSets = cache.sets;
            data.rollbackSetsNotShown = cache.notShown;
            return;
        }
        // The cache is emptied before reading, so a failed read cannot later serve the sets of an
        // older file.
        cache = Cache{};
        ReadRollbackFile(path, data);
        if (stamped) {
            cache.path = path;
            cache.size = stamp.size;
            cache.lastWriteTime = stamp.lastWriteTime;
            cache.sets = data.rollbackSets;
            cache.notShown = data.rollbackSetsNotShown;
        }
    } catch (const std::bad_alloc&) {
        data.rollbackSets.clear();
    }
}

void ReadRollbackFile(const std::string& path, MainPageData& data) noexcept {
    try {
        // Cleared first, so every early return leaves an empty list and a zero hidden count.
        data.rollbackSets.clear();
        data.rollbackSetsNotShown = 0;
        RollbackDocument document;
        if (!RollbackDocument::ReadFile(path, document)) {
            WriteCompanionLog("rollback.ini cannot be read: " + path);
            return;
        }
        const RollbackSection* sets = document.Find("sets");
        if (sets == nullptr)
            return;
        std::vector<int32_t> numbers;
        size_t skipped = 0;
        for (const RollbackSection::Entry& entry : sets->entries) {
            // A set header is an "id_" key, matched without regard to case, with something after
            // the prefix and a non-empty value.
            if (entry.key.size() < 4 || AsciiLower(entry.key.substr(0, 3)) != "id_" ||
                entry.value.empty())
                continue;
            int32_t number = 0;
            if (ParseSetNumber(std::string_view(entry.key).substr(3), number))
                numbers.push_back(number);
            else
                ++skipped;
        }
        if (skipped > 0)
            WriteCompanionLog("rollback.ini: skipped " + std::to_string(skipped) +
                              " set headers whose number is not a set number");
        // Newest first means highest number first. Removing duplicates drops repeats such as
        // "id_5" and "ID_5", which parse to the same number.
        std::sort(numbers.begin(), numbers.end(), std::greater<>());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        // Only the kMaxRollbackSetsShown highest numbers are kept. The rest are counted for the
        // page's note.
        if (numbers.size() > kMaxRollbackSetsShown) {
            data.rollbackSetsNotShown = numbers.size() - kMaxRollbackSetsShown;
            numbers.resize(kMaxRollbackSetsShown);
            WriteCompanionLog("rollback.ini: " + std::to_string(data.rollbackSetsNotShown) +
                              " older sets not shown");
        }
        size_t badDates = 0;
        data.rollbackSets.reserve(numbers.size());
        for (const int32_t number : numbers) {
            const std::string n = std::to_string(number);
            RollbackSetView set;
            set.number = number;
            // A missing date leaves the date empty without being counted. A date in the wrong form
            // is counted and logged once, after the loop.
            if (const std::string* date = sets->Find("date_" + n); date != nullptr) {
                if (IsRollbackDate(*date))
                    set.date = *date;
                else
                    ++badDates;
            }
            const std::string* restored = sets->Find("restored_" + n);
            // Only the exact value "1" marks a set as restored.
            set.restored = restored != nullptr && *restored == "1";
            set.itemCount = CountItems(document, number);
            set.description = SetDescription(document, *sets, number);
            data.rollbackSets.push_back(std::move(set));
        }
        if (badDates > 0)
            WriteCompanionLog("rollback.ini: " + std::to_string(badDates) +
                              " sets have a date that is no date");
    } catch (const std::bad_alloc&) {
        data.rollbackSets.clear();
        WriteCompanionLog("rollback.ini: out of memory, no sets shown");
    }
}

OptimizationStatus ReadOptimizationStatus() noexcept {
    try {
        const std::string date = ReadSetup("registry_optimize_date", "");
        if (date.empty())
            return OptimizationStatus::kNotAnalysed;
        // The date is in the user's short date form: it is recent when it equals the form of
        // one of the last 30 days, which needs no parsing of the locale's form.
        uint64_t today = 0;
        if (platform::FileTimeFromSystemTime(platform::LocalTime(), today) != platform::kSuccess)
            return OptimizationStatus::kNotAnalysed;
        bool recent = false;
        for (int days = 0; days < kStatusMaxAgeDays && !recent; ++days) {
            platform::SystemTime day;
            if (platform::SystemTimeFromFileTime(today - days * kFileTimeDay, day) ==
                platform::kSuccess)
                recent = platform::ShortDateText(day) == date;
        }
        if (!recent)
            return OptimizationStatus::kNotAnalysed;
        // A completed optimization counts as good, whatever fragment count is stored.
        if (ReadSetupBool("registry_type_optimize", false))
            return OptimizationStatus::kGood;
        const int32_t hives = ReadSetupInt("registry_hives", -1);
        const int32_t fragments = ReadSetupInt("registry_fragments", -1);
        // A missing fragment count or no hives means no analysis. The hives check also keeps the
        // division below from dividing by zero.
        if (fragments == -1 || hives <= 0)
            return OptimizationStatus::kNotAnalysed;
        // Fragments per hive grade the registry: up to 2 is good, up to 5 moderate, above 5 bad.
        // For example, 12 fragments over 4 hives gives 3, which is moderate.
        const double ratio = static_cast<double>(fragments) / hives;
        if (ratio <= 2)
            return OptimizationStatus::kGood;
        return ratio <= 5 ? OptimizationStatus::kModerate : OptimizationStatus::kBad;
    } catch (...) {
        return OptimizationStatus::kNotAnalysed;
    }
}

std::optional<int32_t> ReadProblemsFound(const std::string& appLogPath) noexcept {
    try {
        platform::File file;
        uint64_t size = 0;
        if (platform::OpenForReading(appLogPath, file) != platform::kSuccess ||
            file.Size(size) != platform::kSuccess)
            return std::nullopt;
        // Only the end of the log: skip what lies before it.
        std::string tail;
        char buffer[64 * 1024];
        // The whole file is read in 64 KiB chunks, and bytes before the last 256 KiB are dropped.
        // For a 300 KiB log, skip is 44 KiB, so the last 20 KiB of the first chunk are kept.
        uint64_t skip = size > kAppLogTailBytes ? size - kAppLogTailBytes : 0;
        for (;;) {
            uint32_t got = 0;
            if (file.Read(buffer, sizeof buffer, got) != platform::kSuccess || got == 0)
                break;
            if (skip >= got) {
                skip -= got;
                continue;
            }
            tail.append(buffer + skip, got - skip);
            skip = 0;
        }
        // rfind picks the last scan in the tail, which is the latest one.
        const size_t line = tail.rfind(kScanFinishedLine);
        if (line == std::string::npos)
            return std::nullopt;
        const size_t start = line + kScanFinishedLine.size();
        const size_t end = tail.find(';', start);
        if (end == std::string::npos)
            return std::nullopt;
        return StoredCount(tail.substr(start, end - start), "problems found of the app log");
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

MainPageData ReadMainPageData(NetworkFreshness network) noexcept {
    MainPageData data;
    try {
        // The language is read again before looking up texts, so every page text is in the
        // language now chosen.
        ReadLanguageCodes(); // the options window may have changed the language
        data.languageCode = UserLanguage();
        for (const std::string_view key : kPageTextKeys)
            data.texts.emplace(std::string(key), GetText(key));

        // Some counts and the spy-IP block come from the persistent data file, and the others from
        // the default settings.
        const std::string persistent = PersistentDataFile();
        data.lastScanDate = ShortenText(ReadSetup("last_scan_date", ""), 60);
        data.problemsFound = ReadProblemsFound(PathOf(files::kAppLog));
        data.problemsUnrepaired = StoredCount(
            ReadSetup("last_scan_errors_unrepaired", "", persistent), "unrepaired problems");
        data.totalRepairs =
            StoredCount(ReadSetup("totalrepair_count", "0", persistent), "total repairs");
        data.totalRepairsSince = ShortenText(ReadSetup("totalrepair_since", ""), 40);

        data.optimization = ReadOptimizationStatus();
        data.optimizationUnfinished = ReadSetupBool("registry_optimize_unfinished", false);
        data.nextScan = ShortenText(ReadSetup("scheduler_search", ""), 60);
        data.nextOptimization = ShortenText(ReadSetup("scheduler_optimize", ""), 60);

        ReadRollbackSets(PathOf(files::kRollbackIni), data);

        data.turboBasic = ReadSetupBool("turbo_basic", false);
        data.turboAdvanced = ReadSetupBool("turbo_advanced", false);
        data.turboNetwork = ReadSetupBool("turbo_network", false);
        data.junkAutorun = ReadSetupBool("junk_autorun", false);
        data.lastJunkClean = ReadJunkSummary();
        data.blockSpyIps = ReadSetupBool("block_spy_ips", false, persistent);
        data.firewall = FirewallOutcomeOf(ReadSetup(kFirewallKey, "", VariablesIni()));
        data.internetSpeedMbps = ReadSpeed();
        data.programVersion = ShortenText(ReadSetup("program_full_version", ""), 30);

        // The network is read last. Its result decides whether the page shows a table, "none" or
        // "unavailable".
        data.networkAvailable = CollectNetworkProcesses(data.network, network);
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves the data filled up to that point, and the page is still
        // rendered from it.
        WriteCompanionLog("out of memory while reading the page's data");
    }
    return data;
}

} // namespace lmx::companion
