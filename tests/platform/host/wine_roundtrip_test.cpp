// The host registry and Wine agree: in a copy of a wineboot prefix every key and value of
// system.reg and user.reg reads through the host layer as the file holds it, and after changes
// made through the host layer Wine's own "reg export" shows exactly those changes.
#include "platform/host/registry_tree.h"
#include "platform/host/wine_registry_format.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/platform/host/registry_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

using registry_test::k64;
using registry_test::Put;
using registry_test::ReadFile;
namespace fs = std::filesystem;

/// A copy of the wineboot prefix, made the machine through WINEPREFIX, removed afterwards.
class PrefixCopy {
public:
    // The random suffix keeps parallel runs apart; copy_symlinks keeps the prefix's symlinks as
    // links instead of copying what they point to, and WINEPREFIX makes later Wine commands use
    // the copy.
    explicit PrefixCopy(const fs::path& from) {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("lmx-roundtrip-" + std::to_string(random() % 1000000));
        fs::copy(from, dir_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        setenv("WINEPREFIX", dir_.c_str(), 1);
    }
    // The copy's wineserver is stopped before the folder is removed; the error_code overload keeps
    // remove_all from throwing in a destructor.
    ~PrefixCopy() {
        std::system(("WINEPREFIX='" + dir_.string() + "' wineserver -k >/dev/null 2>&1").c_str());
        unsetenv("WINEPREFIX");
        std::error_code error;
        fs::remove_all(dir_, error);
    }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
};

/// Runs a Wine command in the prefix and waits until Wine's server has ended. A command that
/// fails is tried once more (a Wine start on a loaded machine has been seen to fail once in a
/// full test run), and Wine's messages of the last try go to the test's output.
int RunWine(const std::string& command, const std::string& output = "/dev/null") {
    // Both attempts write Wine's messages to this one file, so what is printed after a failure is
    // always that attempt's output.
    const std::string messages = (fs::temp_directory_path() / "lmx-roundtrip-wine.txt").string();
    int status = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The command's status is kept in $status before "wineserver -w" waits for the server to
        // end, so the waiting cannot change the answer and the server has ended before the caller
        // reads any file; std::system answers a raw wait status, of which only 0 is treated as
        // success.
        status = std::system(("export WINEDEBUG=-all; (" + command + ") >'" + output + "' 2>'" +
                              messages + "'; status=$?; wineserver -w; exit $status")
                                 .c_str());
        if (status == 0)
            return 0;
        std::fprintf(stderr, "attempt %d of \"%s\" answered %d:\n%s\n", attempt + 1,
                     command.c_str(), status, ReadFile(messages).c_str());
    }
    return status;
}

/// A "reg export" file (UTF-16LE) as key -> lines, continuation lines joined.
std::map<std::string, std::set<std::string>> ReadExport(const fs::path& path) {
    const std::string bytes = ReadFile(path);
    std::u16string units;
    // Starts at byte 2 to skip the byte-order mark and joins each pair low byte first; a trailing
    // odd byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                       static_cast<uint8_t>(bytes[i + 1]) << 8);
    std::istringstream text(Utf16ToUtf8(units));
    std::map<std::string, std::set<std::string>> keys;
    std::string line, logical, key;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only continuation lines lose their leading spaces, so "hex:00,01,\" followed by "  02"
        // becomes "hex:00,01,02".
        if (!logical.empty()) {
            line.erase(0, line.find_first_not_of(' '));
        }
        logical += line;
        if (!logical.empty() && logical.back() == '\\') {
            logical.pop_back();
            continue;
        }
        // Indexing the map creates an empty set, so a key without values still counts as present
        // and its deletion or creation appears in Diff.
        if (logical.starts_with('[')) {
            key = logical;
            keys[key];
        } else if (!logical.empty() && !key.empty()) {
            keys[key].insert(logical);
        }
        logical.clear();
    }
    return keys;
}

// For one key, the lines found only before and only after; "<key>" stands for the key itself being
// missing on that side.
struct KeyDiff {
    std::set<std::string> removed, added;
    bool operator==(const KeyDiff&) const = default;
};

// gtest picks this overload up to print a KeyDiff in a failed expectation, one "-" or "+" line
// each.
void PrintTo(const KeyDiff& diff, std::ostream* out) {
    for (const std::string& line : diff.removed)
        *out << "\n    - " << line;
    for (const std::string& line : diff.added)
        *out << "\n    + " << line;
}

// Walks the union of both key sets; a key absent on one side gets "<key>" on that side plus all
// its lines, and only keys with some change are stored, so equal exports give an empty map.
std::map<std::string, KeyDiff> Diff(const std::map<std::string, std::set<std::string>>& before,
                                    const std::map<std::string, std::set<std::string>>& after) {
    std::map<std::string, KeyDiff> diff;
    std::set<std::string> keys;
    for (const auto& [key, lines] : before)
        keys.insert(key);
    for (const auto& [key, lines] : after)
        keys.insert(key);
    for (const std::string& key : keys) {
        const auto b = before.find(key);
        const auto a = after.find(key);
        KeyDiff entry;
        if (b == before.end())
            entry.added.insert("<key>");
        if (a == after.end())
            entry.removed.insert("<key>");
        static const std::set<std::string> kNone;
        const auto& oldLines = b == before.end() ? kNone : b->second;
        const auto& newLines = a == after.end() ? kNone : a->second;
        for (const std::string& line : oldLines)
            if (!newLines.count(line))
                entry.removed.insert(line);
        for (const std::string& line : newLines)
            if (!oldLines.count(line))
                entry.added.insert(line);
        if (!entry.removed.empty() || !entry.added.empty())
            diff[key] = entry;
    }
    return diff;
}

// Walks up to the tree's root, which has no parent and whose name is left out, so a node C under B
// under A under the root gives "A\B\C" and the root itself gives "".
std::string PathOf(const host::RegNode* node) {
    std::string path;
    for (; node->Parent(); node = node->Parent())
        path = Utf16ToUtf8(node->Name()) + (path.empty() ? "" : "\\") + path;
    return path;
}

/// Compares every key of a registry file with what the host layer answers; answers the number
/// of keys compared.
size_t CompareWithFile(RootKeyHandle root, const fs::path& file) {
    host::WineRegFile parsed = host::ParseWineRegistry(ReadFile(file), nullptr);
    // Each node's children and values keep the order in the file, which the enumerations below
    // rely on index by index.
    const std::unique_ptr<host::RegNode> tree = host::BuildRegistryTree(std::move(parsed), 0);
    size_t compared = 0;
    // Depth first through an explicit stack; children are pushed only after their parent has been
    // compared.
    std::vector<const host::RegNode*> pending{tree.get()};
    while (!pending.empty()) {
        const host::RegNode* node = pending.back();
        pending.pop_back();
        if (node->isLink)
            continue; // opening it leads to its target; its parent lists it
        const std::string path = PathOf(node);
        RegKey key;
        EXPECT_EQ(RegOpenKey(root, path, kKeyRead | k64, key), kSuccess) << path;
        // A failed open is already recorded by the expectation above; its subtree is then not
        // walked.
        if (!key.Valid())
            continue;
        ++compared;
        std::string name;
        uint32_t index = 0;
        // The host's enumeration must name the same subkeys in the same order as the file; the
        // guard keeps a surplus index from reading past Children().
        for (; RegEnumKey(key, index, name) == kSuccess; ++index) {
            EXPECT_LT(index, node->Children().size()) << path;
            if (index < node->Children().size())
                EXPECT_EQ(name, Utf16ToUtf8(node->Children()[index]->Name())) << path;
        }
        EXPECT_EQ(index, node->Children().size()) << path;
        uint32_t type = 0;
        for (index = 0; RegEnumValue(key, index, name, &type) == kSuccess; ++index) {
            // Stops before indexing past the file's values when the host enumerates more of them.
            if (index >= node->Values().size())
                break;
            const host::RegValueEntry& expected = node->Values()[index];
            EXPECT_EQ(name, Utf16ToUtf8(expected.name)) << path;
            EXPECT_EQ(type, expected.type) << path << " " << name;
            // One byte beyond the expected length, so that a stored value one byte longer is read
            // whole and fails the comparison after resizing to the reported size, instead of being
            // cut to the expected length.
            std::vector<uint8_t> data(expected.data.size() + 1);
            uint32_t size = static_cast<uint32_t>(data.size());
            EXPECT_EQ(RegQueryValueRaw(key, name, nullptr, data.data(), &size), kSuccess);
            data.resize(size);
            EXPECT_EQ(data, expected.data) << path << " " << name;
        }
        EXPECT_EQ(index, node->Values().size()) << path;
        for (const auto& child : node->Children())
            pending.push_back(child.get());
    }
    return compared;
}

TEST(WineRoundTrip, HostReadsEveryEntryAndWineSeesExactlyTheHostsChanges) {
    const char* templatePrefix = std::getenv("LMX_TEMPLATE_PREFIX");
    if (!templatePrefix || !fs::exists(fs::path(templatePrefix) / "system.reg"))
        GTEST_SKIP() << "no wineboot prefix";
    if (std::system("command -v wine >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no wine";
    PrefixCopy prefix(templatePrefix);

    // The lower bounds make sure the walk went through the whole tree and did not stop early at a
    // failed open.
    EXPECT_GT(CompareWithFile(kHkeyLocalMachine, prefix.Dir() / "system.reg"), 8000u);
    EXPECT_GT(CompareWithFile(kHkeyCurrentUser, prefix.Dir() / "user.reg"), 40u);

    const fs::path exports = prefix.Dir() / "exports";
    fs::create_directory(exports);
    auto exportAll = [&](const std::string& stem) {
        const std::string hklmFile = (exports / (stem + "-hklm.reg")).string();
        const std::string hkcuFile = (exports / (stem + "-hkcu.reg")).string();
        ASSERT_EQ(RunWine("wine reg export HKLM '" + hklmFile + "' /y && wine reg export HKCU '" +
                          hkcuFile + "' /y"),
                  0);
        ASSERT_TRUE(fs::exists(hklmFile) && fs::exists(hkcuFile));
    };
    // The "before" exports are taken after the read-only comparison and before any change, so the
    // diff holds only the changes below.
    exportAll("before");

    // The changes, all through the host layer.
    const std::string rt = "Software\\LumavexRoundTrip";
    // A key name with non-ASCII UTF-8 characters, used as a subkey below and checked in both
    // export and query.
    const std::string umlauts = "Gr\xC3\xBC\xC3\x9F"
                                "e-\xE4\xB8\xAD\xE6\x96\x87";
    // The explicit length of 6 stores the terminating NUL with the string.
    Put(kHkeyCurrentUser, rt, k64, "Text", kRegSz, std::string("hello", 6));
    Put(kHkeyCurrentUser, rt, k64, "NoNul", kRegSz, "42");
    Put(kHkeyCurrentUser, rt, k64, "Blob", kRegBinary, std::string("\x00\x01\x02\xff", 4));
    Put(kHkeyCurrentUser, rt, k64, "Multi", kRegMultiSz, std::string("a\0b\0\0", 5));
    // The eight bytes are stored as given, so the export lists them as hex(b) in the same order.
    Put(kHkeyCurrentUser, rt, k64, "Big", kRegQword,
        std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8));
    Put(kHkeyCurrentUser, rt, k64, "Wert-\xC3\xA4", kRegSz, std::string("\xE2\x82\xAC", 4));
    // 0x2a stored little-endian as 2a 00 00 00 is exported as dword:0000002a.
    Put(kHkeyCurrentUser, rt + "\\" + umlauts, k64, "Zahl", kRegDword,
        std::string("\x2a\0\0\0", 4));
    // This key and the ones changed or deleted next already exist in the prefix, so the expected
    // diff shows both old and new lines.
    Put(kHkeyCurrentUser, "Control Panel\\Colors", k64, "Background", kRegSz,
        std::string("1 2 3", 6));
    RegKey main;
    ASSERT_EQ(RegOpenKey(kHkeyCurrentUser, "Software\\Microsoft\\Internet Explorer\\Main",
                         kKeyAllAccess, main),
              kSuccess);
    ASSERT_EQ(RegDeleteValue(main, "Search Page"), kSuccess);
    ASSERT_EQ(
        RegDeleteKey(kHkeyCurrentUser, "Software\\Microsoft\\Protected Storage System Provider"),
        kSuccess);
    // Written with flags 0 instead of k64, the key is expected under Software\Wow6432Node in
    // Wine's export.
    Put(kHkeyLocalMachine, "Software\\LumavexRT32", 0, "V", kRegSz, std::string("32", 3));
    Put(kHkeyLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", k64, "CSDVersion",
        kRegSz, std::string("Service Pack 2", 15));
    // The empty value name sets the key's default value, exported as "@"; keys under the classes
    // root appear under HKLM\Software\Classes.
    Put(kHkeyClassesRoot, ".lmxroundtrip", k64, "", kRegSz, std::string("lmxfile", 8));
    ASSERT_EQ(RegDeleteKey(kHkeyClassesRoot, ".ai", k64), kSuccess);

    exportAll("after");

    const std::string hkcu = "[HKEY_CURRENT_USER\\";
    const std::string hklm = "[HKEY_LOCAL_MACHINE\\";
    // Each entry is {removed, added}, in the order of KeyDiff's fields.
    const std::map<std::string, KeyDiff> expectedUser = {
        {hkcu + rt + "]",
         {{},
          // "reg export" takes the last unit of a string for its NUL and so shows a string
          // stored without one a character short; "reg query" below shows all of it.
          {"<key>", "\"Text\"=\"hello\"", "\"NoNul\"=\"4\"", "\"Blob\"=hex:00,01,02,ff",
           "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00",
           "\"Big\"=hex(b):88,77,66,55,44,33,22,11", "\"Wert-\xC3\xA4\"=\"\xE2\x82\xAC\""}}},
        {hkcu + rt + "\\" + umlauts + "]", {{}, {"<key>", "\"Zahl\"=dword:0000002a"}}},
        {hkcu + "Control Panel\\Colors]",
         {{"\"Background\"=\"37 111 149\""}, {"\"Background\"=\"1 2 3\""}}},
        {hkcu + "Software\\Microsoft\\Internet Explorer\\Main]",
         {{"\"Search Page\"=\"https://www.google.com\""}, {}}},
        {hkcu + "Software\\Microsoft\\Protected Storage System Provider]", {{"<key>"}, {}}},
    };
    const std::map<std::string, KeyDiff> expectedMachine = {
        {hklm + "Software\\Wow6432Node\\LumavexRT32]", {{}, {"<key>", "\"V\"=\"32\""}}},
        {hklm + "Software\\Microsoft\\Windows NT\\CurrentVersion]",
         {{"\"CSDVersion\"=\"Service Pack 1\""}, {"\"CSDVersion\"=\"Service Pack 2\""}}},
        {hklm + "Software\\Classes\\.lmxroundtrip]", {{}, {"<key>", "@=\"lmxfile\""}}},
        {hklm + "Software\\Classes\\.ai]",
         {{"<key>", "\"Content Type\"=\"application/postscript\""}, {}}},
    };
    const auto userDiff =
        Diff(ReadExport(exports / "before-hkcu.reg"), ReadExport(exports / "after-hkcu.reg"));
    auto machineDiff =
        Diff(ReadExport(exports / "before-hklm.reg"), ReadExport(exports / "after-hklm.reg"));
    // Wine's display driver writes its adapter keys anew (under a fresh GUID) at every start,
    // and its service manager counts its own starts in "ServiceCurrent".
    std::erase_if(machineDiff, [](const auto& entry) {
        return entry.first == "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\"
                              "ServiceCurrent]" ||
               entry.first.starts_with(
                   "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\") ||
               entry.first.starts_with("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\"
                                       "Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\");
    });
    EXPECT_EQ(userDiff, expectedUser);
    EXPECT_EQ(machineDiff, expectedMachine);

    // And "reg query" reads the non-ASCII key and the exact bytes.
    const fs::path query = exports / "query.txt";
    // /s lists the key and all its subkeys, which brings in the non-ASCII subkey and its DWORD.
    ASSERT_EQ(RunWine("wine reg query 'HKCU\\" + rt + "' /s", query.string()), 0);
    const std::string listed = ReadFile(query);
    EXPECT_NE(listed.find("Zahl    REG_DWORD    0x2a"), std::string::npos) << listed;
    // Unlike the export, the query shows the NUL-less string in full as "42".
    EXPECT_NE(listed.find("NoNul    REG_SZ    42"), std::string::npos) << listed;
}

} // namespace
} // namespace platform
