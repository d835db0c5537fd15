// The file-system tests on a machine of the test's own: desktops and Start menus holding
// shortcuts to missing and existing targets, empty and not quite empty Start-menu folders,
// and a temporary folder and a cache holding files whose last access the test sets. The
// plan is built over these folders and run through the table of tests by name, as a scan
// runs it. Shortcuts are written byte by byte in the shell-link format, as the shell saves
// them; damaged ones too.
#include "scan_fixture.h"
#include "scan_options_guard.h"

#include "gui/core/text_keys.h"
#include "gui/core/texts.h"
#include "gui/scan/cleaning_func.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/scan_plan.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
// The platform layer's names, not the Windows header's macros.
#undef RegCreateKey
#undef RegSetValue
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

namespace lmx::testing {
namespace {

using platform::SystemTime;

// --- Shortcut files ----------------------------------------------------------------------

void Put16(std::string& b, uint32_t v) {
    // Writes the low 16 bits of v, low byte first: Put16(b, 0x1234) appends 0x34, then 0x12.
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& b, uint32_t v) {
    // Low half first, so the whole value is little-endian: Put32(b, 0x4C) appends 4C 00 00 00.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

/// A shell link to target (stored as the link info's local base path, as the shell saves a
/// link it was given a path for), with arguments when not empty; no link info at all when the
/// target is empty (a link to an object that is no file).
std::string LinkBytes(const std::string& target, const std::string& arguments = {}) {
    // kIsUnicode is always set, so the arguments string is read as UTF-16 units. The link-info and
    // arguments flags are set only when the matching part is written below.
    constexpr uint32_t kHasLinkInfo = 0x02;
    constexpr uint32_t kHasArguments = 0x20;
    constexpr uint32_t kIsUnicode = 0x80;
    const uint32_t flags =
        kIsUnicode | (target.empty() ? 0 : kHasLinkInfo) | (arguments.empty() ? 0 : kHasArguments);
    std::string b;
    Put32(b, 0x4C);
    for (uint8_t x : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x46})
        b.push_back(static_cast<char>(x));
    // The flags land at offset 20: four bytes of size plus the sixteen fixed bytes.
    Put32(b, flags);
    // Everything between the flags and offset 60 stays zero; the show command sits at 60.
    b.resize(60, '\0');
    Put32(b, 1); // show command: normal
    // Pads the header to 0x4C, the size it declared in its first field, so the link info begins at
    // 0x4C. The damaged-shortcut test cuts at 0x4C + 20 to land inside it.
    b.resize(0x4C, '\0');
    if (!target.empty()) {
        // The link-info header is seven 32-bit fields (28 = 0x1C). The volume block is four fields
        // plus one zero byte (17 = 0x11).
        constexpr uint32_t kHeader = 0x1C;
        constexpr uint32_t kVolume = 0x11;
        // The base path starts right after the header and volume: 0x1C + 0x11 = 0x2D. For an
        // 8-character target, suffixAt = 0x2D + 9 = 0x36, and the total size is 0x37.
        const uint32_t baseAt = kHeader + kVolume;
        const uint32_t suffixAt = baseAt + static_cast<uint32_t>(target.size()) + 1;
        // The total size runs through the one zero byte of the empty suffix that ends the block.
        Put32(b, suffixAt + 1); // total size
        Put32(b, kHeader);
        Put32(b, 1); // volume and local base path
        Put32(b, kHeader);
        Put32(b, baseAt);
        // A zero offset means there is no network part.
        Put32(b, 0);
        Put32(b, suffixAt);
        Put32(b, kVolume);
        Put32(b, 3); // fixed drive
        Put32(b, 0);
        // 0x10 is the offset, inside this block, of the zero byte pushed next.
        Put32(b, 0x10);
        b.push_back('\0');
        // The target goes in as its raw UTF-8 bytes, ended by a zero byte.
        b += target;
        b.push_back('\0');
        b.push_back('\0'); // empty common path suffix
    }
    // The count is in UTF-16 units, not bytes, and no terminator follows. "-x" writes 02 00 2D 00
    // 78 00.
    if (!arguments.empty()) {
        const std::u16string units = platform::Utf8ToUtf16(arguments);
        Put16(b, static_cast<uint32_t>(units.size()));
        for (char16_t unit : units)
            Put16(b, unit);
    }
    // These four zero bytes end the file. The long-string case drops exactly these four.
    Put32(b, 0); // terminal block
    return b;
}

// --- Dates -------------------------------------------------------------------------------

SystemTime Date(int year, int month, int day, int hour = 12) {
    // Only year, month, day and hour are set. The hour defaults to noon.
    SystemTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    return t;
}

bool IsLeap(int year) {
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int DaysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is 1-based and is not range-checked.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

/// A calendar date at noon whose day number lies `ago` below today's; false when no date has
/// that number (12 numbers a month leave gaps early in January).
bool DateDayNumbersAgo(int ago, SystemTime& date) {
    // The day number counts 365 per year and 12 per month, so for each year and month the day is
    // solved as wanted − 365·year − 12·month. On 2026-06-10 the number is 739572; for ago = 400,
    // 2025 leaves 47, and month 3 gives day 11. Months count down from 12, so when several dates
    // share a number the latest wins: 2025-02-23 also gives 47. Only the two previous years are
    // searched.
    const SystemTime today = platform::LocalTime();
    const int32_t wanted = classCleaningFunc::DayNumber(today) - ago;
    for (int year = today.year - 1; year >= today.year - 2; --year) {
        for (int month = 12; month >= 1; --month) {
            const int day = wanted - 365 * year - 12 * month;
            if (day >= 1 && day <= DaysIn(year, month)) {
                date = Date(year, month, day);
                return true;
            }
        }
    }
    return false;
}

/// "description_oldfile" and the date in the system's general form (noon shows its time).
std::string OldFileText(const SystemTime& date) {
    // This is the description an old-file finding must carry: the text, the short date and the
    // long time, joined by single spaces.
    return GetText(text_keys::kDescriptionOldfile) + " " + platform::ShortDateText(date) + " " +
           platform::LongTimeText(date);
}

// --- Findings ----------------------------------------------------------------------------

struct Finding {
    // number comes from pInternalType, kind from pType(), missing from pCureMissingfile and cure
    // from pCureFilename.
    int32_t number;
    int32_t kind;
    std::string name;
    std::string missing;
    std::string cure;
    std::string description;

    // Equality compares all six fields. Ordering uses only the name, so two findings with one name
    // have no set order after std::sort.
    bool operator==(const Finding&) const = default;
    bool operator<(const Finding& other) const { return name < other.name; }
};

// Lets gtest print findings in failure messages.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.number << ", " << f.kind << ", " << f.name << ", " << f.missing << ", "
               << f.cure << ", " << f.description << "}";
}

/// Every finding, sorted by name; the collection is emptied.
std::vector<Finding> TakeFindings() {
    std::vector<Finding> findings;
    // The collection is 1-based with Count inclusive.
    for (int32_t i = 1; i <= ProblemCollection().Count(); ++i) {
        const ProblemRef p = ProblemCollection().Problem(i);
        findings.push_back({p->pInternalType, p->pType(), p->pName(), p->pCureMissingfile,
                            p->pCureFilename, p->pDescription});
    }
    // Clearing here lets the second plan run in the same test start from no findings.
    ProblemCollection().Clear();
    // Sorting makes the comparison independent of the order in which the tests visited files.
    std::sort(findings.begin(), findings.end());
    return findings;
}

Finding WrongLink(int32_t number, const std::string& file, const std::string& target,
                  const std::string& arguments = {}) {
    // With arguments the description shows "target args", e.g. "...\Missing\app.exe -x"; without
    // them, only the target.
    const std::string shown = arguments.empty() ? target : target + " " + arguments;
    // The link file is both the name and the cure; its target is the missing file.
    return {number, kProblemShortcut,
            file,   target,
            file,   GetText(text_keys::kDescriptionWronglink) + " " + shown};
}
Finding EmptyFolder(int32_t number, const std::string& folder) {
    // An empty folder has no missing file; the folder itself is the name and the cure.
    return {number, kProblemFile, folder,
            "",     folder,       GetText(text_keys::kDescriptionEmptyfolder) + " " + folder};
}
Finding OldFile(int32_t number, const std::string& file, const SystemTime& date) {
    return {number, kProblemFile, file, "", file, OldFileText(date)};
}

class FileSystemTest : public ScanTest {
protected:
    // apps_ holds a real app.exe. SetUp creates nothing under gone_, so shortcuts pointing there
    // have missing targets.
    void SetUp() override {
        ScanTest::SetUp();
        apps_ = machine_.Folder() + "\\Apps";
        gone_ = machine_.Folder() + "\\Gone";
        MakeFile(apps_ + "\\App\\app.exe");
        MakeFile(programFiles64_ + "\\Native\\native.exe");
        Folders().userDesktop = machine_.Folder() + "\\User\\Desktop";
        Folders().allUsersDesktop = machine_.Folder() + "\\Common\\Desktop";
        Folders().userPrograms = machine_.Folder() + "\\User\\Programs";
        Folders().allUsersPrograms = machine_.Folder() + "\\Common\\Programs";
        // Only the temporary folder carries a trailing backslash. Expected names are built from a
        // separate temp path without one.
        Folders().temporary = machine_.Folder() + "\\Temp\\";
        Folders().cache = machine_.Folder() + "\\Cache";
    }

    void Link(const std::string& path, const std::string& target,
              const std::string& arguments = {}) const {
        // The file is made first; then the link bytes replace its content.
        MakeFile(path);
        WriteBytes(path, LinkBytes(target, arguments));
    }
    void Folder(const std::string& path) const {
        // Making and deleting a placeholder leaves the folder existing and empty. An ASSERT
        // failure here returns from this helper only.
        MakeFile(path + "\\x");
        ASSERT_EQ(platform::DeleteOneFile(path + "\\x"), platform::kSuccess);
    }

    /// The file's last access, in local time.
    void SetLastAccess(const std::string& path, const SystemTime& local) const {
        // Converts local system time to local file time, then to UTC file time.
        uint64_t localTime = 0, utc = 0;
        ASSERT_EQ(platform::FileTimeFromSystemTime(local, localTime), platform::kSuccess);
        ASSERT_EQ(platform::UtcFileTimeFromLocal(localTime, utc), platform::kSuccess);
#ifdef _WIN32
        const std::u16string wide = platform::Utf8ToUtf16(path);
        HANDLE file =
            CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), FILE_WRITE_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        // FILETIME holds the UTC ticks as low and high 32-bit halves.
        FILETIME access{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
        // The creation and write times are passed as null, so only the last access changes.
        EXPECT_TRUE(SetFileTime(file, nullptr, &access, nullptr)) << path;
        CloseHandle(file);
#else
        constexpr uint64_t kUnixEpoch = 116444736000000000ull;
        timespec times[2] = {};
        // Turns UTC 100-ns ticks since 1601 into whole seconds since 1970; the sub-second part is
        // dropped. times[1] is UTIME_OMIT, so the modification time is kept.
        times[0].tv_sec = static_cast<time_t>((utc - kUnixEpoch) / 10000000);
        times[1].tv_nsec = UTIME_OMIT;
        // utimensat needs the host path, hence Native().
        ASSERT_EQ(utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0) << path;
#endif
    }

    /// Sets the Windows attributes a test needs (read-only, hidden, system); false where the
    /// file system cannot keep them. The host build keeps hidden and system where Wine keeps
    /// them, in the extended attribute "user.DOSATTRIB".
    bool SetAttributes(const std::string& path, uint32_t attributes) const {
#ifdef _WIN32
        const std::u16string wide = platform::Utf8ToUtf16(path);
        return SetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str()), attributes);
#else
        // Only hidden and system go into the extended attribute. Read-only is handled below
        // through write permissions.
        const uint32_t dos =
            attributes & (platform::kFileAttributeHidden | platform::kFileAttributeSystem);
        if (dos != 0) {
            char text[16];
            // The attribute value is the hex text without its terminator; its length comes from
            // snprintf.
            const int length = std::snprintf(text, sizeof text, "0x%x", dos);
            if (setxattr(Native(path).c_str(), "user.DOSATTRIB", text, static_cast<size_t>(length),
                         0) != 0)
                return false;
        }
        // Returns false only when setxattr fails. Without read-only, no permissions change.
        if ((attributes & platform::kFileAttributeReadOnly) == 0)
            return true;
        // Removes the write bit for owner, group and others.
        std::filesystem::permissions(Native(path),
                                     std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        return true;
#endif
    }

    std::string Native(const std::string& path) const {
        // Assumes the path starts with the machine folder. Folder() + "\Temp\a.tmp" becomes
        // NativeFolder() + "/Temp/a.tmp".
        std::string native = machine_.NativeFolder() + path.substr(machine_.Folder().size());
        std::replace(native.begin(), native.end(), '\\', '/');
        return native;
    }

    /// Builds the plan of the four file-system entries over the machine's folders and runs
    /// it through the table of tests, as a scan does.
    void RunPlan(int osVersionCode) {
        OptionsGuard options;
        // Every scan range is turned off first, so only the four ranges turned on below enter the
        // plan; options is held for the whole run.
        OptionsGuard::SetAll(false);
        Options().scanrange_Shortcuts().value(true);
        Options().scanrange_EmptyFolders().value(true);
        Options().scanrange_FileTemp().value(true);
        Options().scanrange_FileCache().value(true);
        // The version code decides which entries the plan holds. This file runs 5 and 7, and at 7
        // no finding may carry 46 or 47.
        Globals().OsVersionCode = osVersionCode;
        classCleaningSupport support;
        support.BuildScanPlan();
        ASSERT_GT(support.ScanRange(), 0);
        // Each NextScan call runs one step of the plan until it reports the end. A plan that ran
        // to its end leaves NextIndex one past the 1-based ScanRange.
        while (support.NextScan()) {
        }
        EXPECT_EQ(support.NextIndex(), support.ScanRange() + 1) << "the plan ran to its end";
    }

    // Only id, item type and file name are filled. The ids passed match the numbers the findings
    // carry: 1 for shortcuts, 46 for empty folders, 11 for temporary files.
    structPathToScan Item(int32_t id, int32_t itemType, const std::string& file) const {
        structPathToScan item;
        item.id = id;
        item.itemType = itemType;
        item.fileName = file;
        return item;
    }

    std::string apps_;
    std::string gone_;
    // Lets single tests be called directly, outside a plan.
    classCleaningFunc tests_;
};

TEST(OldFileAge, DayNumbersAndTheYearRule) {
    // 365·2024 + 12·3 + 5 = 738801.
    EXPECT_EQ(classCleaningFunc::DayNumber(Date(2024, 3, 5)), 365 * 2024 + 12 * 3 + 5);
    struct Case {
        const char* label;
        SystemTime last;
        SystemTime today;
        bool old;
    };
    // Old means more than 365 day numbers apart. For 2025-12-31 to 2026-12-31: 739665 − 739300 =
    // 365, not old. For 2024-12-31 to 2026-12-31: 730, old. For 2025-01-31 to 2026-02-01: 347, not
    // old. The hour plays no part, and a last access after today is never old.
    const Case cases[] = {
        {"365 day numbers", Date(2025, 6, 10), Date(2026, 6, 10), false},
        {"366 day numbers", Date(2025, 6, 9), Date(2026, 6, 10), true},
        {"31 December on 1 January", Date(2025, 12, 31), Date(2026, 1, 1), false},
        {"31 December, a year later", Date(2025, 12, 31), Date(2026, 12, 31), false},
        {"months count 12 numbers", Date(2025, 1, 31), Date(2026, 2, 1), false},
        {"two years", Date(2024, 12, 31), Date(2026, 12, 31), true},
        {"accessed in the future", Date(2027, 1, 1), Date(2026, 1, 1), false},
        {"today", Date(2026, 1, 1, 0), Date(2026, 1, 1, 23), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classCleaningFunc::IsOld(c.last, c.today), c.old) << c.label;
}

TEST_F(FileSystemTest, PlantedShortcutsFoldersAndOldFiles) {
    const ProgramFolders& f = Folders();
    // Built without a trailing backslash, so joining with "\\" gives the single-backslash names
    // the findings carry.
    const std::string temp = machine_.Folder() + "\\Temp";
    // Shortcuts on both desktops and in both Start menus.
    const std::string missing = gone_ + "\\Missing\\app.exe";
    // A UNC target on a server name that is not expected to answer; it must be reported (finding
    // 44).
    const std::string network = "\\\\lmx-no-such-server\\share\\tool.exe";
    Link(f.userDesktop + "\\App.lnk", apps_ + "\\App\\app.exe", "-x");
    Link(f.userDesktop + "\\Gone.lnk", missing, "-x");
    // The upper-case .LNK is still tested as a shortcut.
    Link(f.userDesktop + "\\Shouting.LNK", gone_ + "\\loud.exe");
    // A folder target, a text file, a link with no link info (Printer.lnk) and existing targets
    // must give no finding. Native.lnk points through programFiles_ while its file sits under
    // programFiles64_, and no finding is expected for it either.
    Link(f.userDesktop + "\\Folder.lnk", apps_ + "\\App");
    MakeFile(f.userDesktop + "\\notes.txt");
    Link(f.allUsersDesktop + "\\Network.lnk", network);
    Link(f.allUsersDesktop + "\\Printer.lnk", "");
    Link(f.allUsersDesktop + "\\Native.lnk", programFiles_ + "\\Native\\native.exe");
    Link(f.userPrograms + "\\Tools\\Tool.lnk", gone_ + "\\tool.exe");
    Link(f.allUsersPrograms + "\\Office\\Writer.lnk", gone_ + "\\writer.exe");
    Link(f.allUsersPrograms + "\\Office\\Calc.lnk", apps_ + "\\App\\app.exe");
    // A drive that is not fixed: the first letter the machine has no fixed drive for.
    std::string notFixed;
    // Searches letters Y down to E for one whose drive kind is not fixed; no finding is expected
    // for the link to it.
    for (char letter = 'Y'; letter > 'D' && notFixed.empty(); --letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (platform::GetDriveKind(root) != platform::kDriveFixed)
            notFixed = root + "Setup\\setup.exe";
    }
    ASSERT_FALSE(notFixed.empty());
    Link(f.allUsersDesktop + "\\Removable.lnk", notFixed);
    // Start-menu folders: empty, holding only desktop.ini, holding only an empty folder.
    Folder(f.userPrograms + "\\Empty");
    MakeFile(f.userPrograms + "\\Settings\\desktop.ini");
    SetAttributes(f.userPrograms + "\\Settings\\desktop.ini",
                  platform::kFileAttributeHidden | platform::kFileAttributeSystem);
    Folder(f.allUsersPrograms + "\\Old\\Deeper");
    // Old files in the temporary folder and the cache.
    SystemTime ago365, ago366, ago400;
    // Only 400 must resolve. The 365 and 366 searches may find no date and are then left out.
    ASSERT_TRUE(DateDayNumbersAgo(400, ago400));
    // A file exactly 365 numbers old must not be reported; one at 366 must be.
    const bool with365 = DateDayNumbersAgo(365, ago365);
    const bool with366 = DateDayNumbersAgo(366, ago366);
    // Last 31 December is never old: its number is 365·(year−1) + 175, and today's is at most
    // 365·year + 175, so the difference is at most 365. On 2026-06-10 it is 272.
    const SystemTime lastDecember = Date(platform::LocalTime().year - 1, 12, 31);
    const auto oldFile = [&](const std::string& path, const SystemTime& date) {
        MakeFile(path);
        SetLastAccess(path, date);
    };
    if (with365)
        oldFile(temp + "\\a365.tmp", ago365);
    if (with366)
        oldFile(temp + "\\a366.tmp", ago366);
    oldFile(temp + "\\december.tmp", lastDecember);
    // Both index.dat files are old yet expected nowhere, while picture[1].jpg beside the cache one
    // is.
    oldFile(temp + "\\INDEX.DAT", ago400);
    oldFile(temp + "\\Sub\\deep.tmp", ago400);
    oldFile(temp + "\\.hidden.tmp", ago400);
    // The result is not checked; the hidden file is expected either way.
    SetAttributes(temp + "\\.hidden.tmp", platform::kFileAttributeHidden);
    oldFile(temp + "\\readonly.tmp", ago400);
    ASSERT_TRUE(SetAttributes(temp + "\\readonly.tmp", platform::kFileAttributeReadOnly));
    oldFile(temp + "\\system.tmp", ago400);
    // The system file is expected only when its attribute could not be kept, so a file that holds
    // the system attribute is not reported.
    const bool withSystem = SetAttributes(temp + "\\system.tmp", platform::kFileAttributeSystem);
    // This file keeps its current last access, so it is not old.
    MakeFile(temp + "\\fresh.tmp");
    oldFile(f.cache + "\\Content.IE5\\index.dat", ago400);
    oldFile(f.cache + "\\Content.IE5\\ABCD1234\\picture[1].jpg", ago400);

    RunPlan(5);

    // Numbers follow each plan entry: 1 user desktop, 2 user Start menu, 44 common desktop, 45
    // common Start menu, 46 and 47 the two empty-folder entries, 11 temporary, 12 cache.
    std::vector<Finding> expected = {
        WrongLink(1, f.userDesktop + "\\Gone.lnk", missing, "-x"),
        WrongLink(1, f.userDesktop + "\\Shouting.LNK", gone_ + "\\loud.exe"),
        WrongLink(44, f.allUsersDesktop + "\\Network.lnk", network),
        WrongLink(2, f.userPrograms + "\\Tools\\Tool.lnk", gone_ + "\\tool.exe"),
        WrongLink(45, f.allUsersPrograms + "\\Office\\Writer.lnk", gone_ + "\\writer.exe"),
        EmptyFolder(46, f.userPrograms + "\\Empty"),
        EmptyFolder(47, f.allUsersPrograms + "\\Old\\Deeper"),
        OldFile(11, temp + "\\Sub\\deep.tmp", ago400),
        OldFile(11, temp + "\\.hidden.tmp", ago400),
        OldFile(11, temp + "\\readonly.tmp", ago400),
        OldFile(12, f.cache + "\\Content.IE5\\ABCD1234\\picture[1].jpg", ago400),
    };
    if (with366)
        expected.push_back(OldFile(11, temp + "\\a366.tmp", ago366));
    if (!withSystem)
        expected.push_back(OldFile(11, temp + "\\system.tmp", ago400));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TakeFindings(), expected);
    SetAttributes(temp + "\\readonly.tmp", platform::kFileAttributeNormal);

    // From Windows Vista on, the plan holds no empty-folder test.
    RunPlan(6 + 1);
    for (const Finding& finding : TakeFindings())
        EXPECT_TRUE(finding.number != 46 && finding.number != 47) << finding;
}

TEST_F(FileSystemTest, CdromTargetsAreLeftAlone) {
    if (machine_.PrefixDir().empty())
        GTEST_SKIP() << "the drives of a running Wine are fixed when it starts";
    namespace fs = std::filesystem;
    const fs::path prefix = machine_.PrefixDir();
    // Points drive m: of the prefix at a new folder and registers it as "cdrom" (five bytes, no
    // terminator) in the Wine drive key.
    fs::create_directories(prefix / "media_m");
    fs::create_directory_symlink(prefix / "media_m", prefix / "dosdevices" / "m:");
    platform::RegKey drives;
    ASSERT_EQ(platform::RegCreateKey(platform::kHkeyLocalMachine, "Software\\Wine\\Drives",
                                     platform::kKeyAllAccess | platform::kKeyWow64_64Key, drives),
              platform::kSuccess);
    ASSERT_EQ(platform::RegSetValue(drives, "m:", platform::kRegSz,
                                    reinterpret_cast<const uint8_t*>("cdrom"), 5),
              platform::kSuccess);
    // The drive kind is confirmed before the shortcut test relies on it.
    ASSERT_EQ(platform::GetDriveKind("M:\\"), platform::kDriveCdrom);
    const std::string link = Folders().userDesktop + "\\Disc.lnk";
    Link(link, "M:\\Setup\\setup.exe");
    tests_.TestShortcut(Item(1, kItemShortcut, link));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
}

TEST_F(FileSystemTest, DamagedShortcutsAndVanishedFilesReportNothing) {
    const std::string desk = Folders().userDesktop;
    const std::string good = LinkBytes(gone_ + "\\app.exe", "-x");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Drops the four terminal bytes of a good link and appends a count of 0xFFFF units with no
    // units after it.
    std::string longStrings = good.substr(0, good.size() - 4);
    Put16(longStrings, 0xFFFF); // a string running past the end
    // Cases: empty; cut at 40, inside the header; cut 20 bytes into the link info; the overlong
    // string; 300 bytes of 0xEE; a good link followed by 10 MiB (10u << 20 bytes).
    const Case cases[] = {
        {"zero.lnk", ""},
        {"cut.lnk", good.substr(0, 40)},
        {"cut-in-link-info.lnk", good.substr(0, 0x4C + 20)},
        {"long-string.lnk", longStrings},
        {"garbage.lnk", std::string(300, '\xEE')},
        {"huge.lnk", good + std::string(10u << 20, 'x')},
    };
    for (const Case& c : cases) {
        MakeFile(desk + "\\" + c.name);
        WriteBytes(desk + "\\" + c.name, c.bytes);
        tests_.TestShortcut(Item(1, kItemShortcut, desk + "\\" + c.name));
        // A damaged link may still be reported, but only with the target its intact link info
        // holds.
        for (const Finding& finding : TakeFindings())
            EXPECT_EQ(finding.missing, gone_ + "\\app.exe") << c.name << ": only the real target";
    }
    // A shortcut that vanished after the listing, a folder named like one, no name at all.
    Folder(desk + "\\folder.lnk");
    for (const std::string& path :
         {desk + "\\vanished.lnk", desk + "\\folder.lnk", std::string(), std::string(" ")})
        tests_.TestShortcut(Item(1, kItemShortcut, path));
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
    // The vanished shortcut's error must show in app.log with code 2.
    const std::vector<std::string> app = Lines(InProgram("app.log"));
    EXPECT_TRUE(std::any_of(app.begin(), app.end(), [](const std::string& line) {
        return line.find("Error in GetShortcutInfo: 2,") != std::string::npos;
    })) << "the vanished shortcut is logged with its error";

    std::string target, description, arguments, icon, working;
    uint16_t hotKey = 0;
    int32_t iconIndex = 0, show = 0;
    // Returns 1 for the space-only name; 0 on success, filling target from the local base path and
    // arguments from the UTF-16 string.
    EXPECT_EQ(classCleaningFunc::GetShortcutInfo(" ", target, description, arguments, hotKey, icon,
                                                 iconIndex, working, show),
              1);
    MakeFile(desk + "\\read.lnk");
    WriteBytes(desk + "\\read.lnk", good);
    ASSERT_EQ(classCleaningFunc::GetShortcutInfo(desk + "\\read.lnk", target, description,
                                                 arguments, hotKey, icon, iconIndex, working, show),
              0);
    EXPECT_EQ(target, gone_ + "\\app.exe");
    EXPECT_EQ(arguments, "-x");
}

TEST_F(FileSystemTest, FoldersThatCannotBeListedReportNothing) {
    // Three paths that cannot be listed: a folder that does not exist, a file, and an empty name.
    MakeFile(gone_ + "\\file.tmp");
    for (const std::string& folder :
         {machine_.Folder() + "\\NoSuchFolder", gone_ + "\\file.tmp", std::string()}) {
        tests_.TestEmptyFolder(Item(46, kItemFileSystem, folder));
        tests_.TestUnusedFiles(Item(11, kItemFileSystem, folder));
    }
    EXPECT_EQ(TakeFindings(), std::vector<Finding>{});
    // A file whose last access cannot be read counts as read today.
    const SystemTime before = platform::LocalTime();
    // The file does not exist, so the date read must be today or later, and the run log must hold
    // a line starting with the error text (rfind at 0 tests the start).
    const SystemTime date = classCleaningFunc::GetDateLastAccessed(gone_ + "\\vanished.tmp");
    EXPECT_GE(classCleaningFunc::DayNumber(date), classCleaningFunc::DayNumber(before));
    const std::vector<std::string> log = RunLogTexts();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Error in GetDateLastAccessed", 0) == 0;
    }));
}

TEST_F(FileSystemTest, LastAccessIsReadInLocalTime) {
    const std::string file = machine_.Folder() + "\\Temp\\stamp.tmp";
    MakeFile(file);
    // A leap day at midnight, 23:00 and noon. The round trip through UTC must return the same
    // local year, month, day and hour.
    for (const SystemTime& date :
         {Date(2020, 2, 29, 0), Date(2019, 7, 1, 23), Date(2021, 12, 31)}) {
        SetLastAccess(file, date);
        const SystemTime read = classCleaningFunc::GetDateLastAccessed(file);
        EXPECT_EQ(std::tuple(read.year, read.month, read.day, read.hour),
                  std::tuple(date.year, date.month, date.day, date.hour));
    }
}

} // namespace
} // namespace lmx::testing
