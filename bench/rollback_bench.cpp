// The rollback store alone on a scratch machine: N values of mixed types and sizes (10,000 by
// default, --items N for another number) are planted below one key, snapshotted into a new
// set one by one as a repair run does, then the set is restored by a store that starts
// afresh. Prints the snapshots per second, the size of "rollback.ini", the time of reading
// the set's items back and the time of the whole restore.
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/repair/rollback.h"
#include "gui/repair/rollback_file.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/test_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace lmx;
using Clock = std::chrono::steady_clock;

constexpr const char* kValuesKey = "Software\\LumavexRollbackBench";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

struct Planted {
    uint32_t type;
    std::vector<uint8_t> bytes;
};

/// Value i: a string, binary data of 16 to 256 bytes, a DWORD, a multi-string, a QWORD or an
/// empty REG_NONE, in turn.
Planted ValueOf(int i) {
    const auto utf16 = [](const std::string& text) {
        std::vector<uint8_t> bytes;
        for (const char c : text) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(0);
        }
        return bytes;
    };
    switch (i % 6) {
    case 0: {
        std::vector<uint8_t> bytes =
            utf16("C:\\Program Files\\Gone" + std::to_string(i) + "\\tool.exe /arg");
        bytes.insert(bytes.end(), {0, 0});
        return {platform::kRegSz, bytes};
    }
    case 1: {
        std::vector<uint8_t> bytes(16 + static_cast<size_t>(i % 241));
        for (size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<uint8_t>(k * 31 + static_cast<size_t>(i));
        return {platform::kRegBinary, bytes};
    }
    case 2:
        return {platform::kRegDword, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0}};
    case 3: {
        std::vector<uint8_t> bytes = utf16("first");
        bytes.insert(bytes.end(), {0, 0});
        const std::vector<uint8_t> second = utf16("second" + std::to_string(i));
        bytes.insert(bytes.end(), second.begin(), second.end());
        bytes.insert(bytes.end(), {0, 0, 0, 0});
        return {platform::kRegMultiSz, bytes};
    }
    case 4:
        return {platform::kRegQword, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(i)}};
    default:
        return {platform::kRegNone, {}};
    }
}

/// Plants the values: on the host straight into the prefix's user.reg before the registry is
/// first read (one write through the registry layer rewrites the whole file), on Windows
/// through the registry functions.
bool PlantValues(const platform::ScratchMachine& machine, int count) {
    if (!machine.PrefixDir().empty()) {
        std::ofstream user(machine.PrefixDir() + "/user.reg", std::ios::app | std::ios::binary);
        if (!user)
            return false;
        if (user.tellp() == 0)
            user << "WINE REGISTRY Version 2\n;; All keys relative to "
                    "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
        user << "\n[Software\\\\LumavexRollbackBench] 1797119457\n";
        for (int i = 0; i < count; ++i) {
            const Planted value = ValueOf(i);
            char type[16];
            std::snprintf(type, sizeof type, "hex(%x):", value.type);
            user << "\"v" << i << "\"=" << type;
            for (size_t k = 0; k < value.bytes.size(); ++k) {
                char pair[4];
                std::snprintf(pair, sizeof pair, "%02x", value.bytes[k]);
                user << (k == 0 ? "" : ",") << pair;
            }
            user << "\n";
        }
        return static_cast<bool>(user);
    }
    platform::RegKey key;
    if (platform::RegCreateKey(platform::kHkeyCurrentUser, kValuesKey,
                               platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                               key) != platform::kSuccess)
        return false;
    for (int i = 0; i < count; ++i) {
        const Planted value = ValueOf(i);
        if (platform::RegSetValueRaw(key, "v" + std::to_string(i), value.type, value.bytes.data(),
                                     static_cast<uint32_t>(value.bytes.size())) !=
            platform::kSuccess)
            return false;
    }
    return true;
}

void RemoveValues(const platform::ScratchMachine& machine, int count) {
    if (!machine.PrefixDir().empty())
        return; // the scratch prefix goes with its machine
    platform::RegKey key;
    if (platform::RegOpenKey(platform::kHkeyCurrentUser, kValuesKey,
                             platform::kKeyAllAccess | platform::kKeyWow64_64Key,
                             key) != platform::kSuccess)
        return;
    for (int i = 0; i < count; ++i)
        (void)platform::RegDeleteValue(key, "v" + std::to_string(i));
    key.Close();
    (void)platform::RegDeleteKey(platform::kHkeyCurrentUser, kValuesKey, platform::kKeyWow64_64Key);
}

} // namespace

int main(int argc, char** argv) {
    int count = 10000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--items") == 0)
            count = std::max(1, std::atoi(argv[i + 1]));

    platform::ScratchMachine machine;
    Folders().programData = machine.Folder() + "\\ProgramData";
    for (const std::string& folder :
         {Folders().programData, Folders().programData + "\\CorvantaTools", PersistentFolder()})
        (void)platform::CreateFolder(folder);

    const Clock::time_point plantStart = Clock::now();
    if (!PlantValues(machine, count)) {
        std::fprintf(stderr, "the values cannot be planted\n");
        return 1;
    }
    std::printf("planted %d values in %.2f s\n", count, Seconds(Clock::now() - plantStart));

    int32_t setNumber = 0;
    {
        classRoollback store;
        if (!store.NewSet()) {
            std::fprintf(stderr, "no set: %s cannot be written\n", store.fileName().c_str());
            return 1;
        }
        setNumber = store.Sets().back()->Index();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            if (!store.AddItemRegistryValue(platform::kHkeyCurrentUser, kValuesKey,
                                            "v" + std::to_string(i))) {
                std::fprintf(stderr, "item %d was not written\n", i);
                return 1;
            }
        store.FinishSet();
        const double took = Seconds(Clock::now() - start);
        std::printf("snapshots: %d items in %.2f s, %.0f items/s\n", count, took, count / took);

        platform::FindData data;
        if (platform::GetAttributesEx(store.fileName(), data) == platform::kSuccess)
            std::printf("rollback.ini: %llu bytes, %.1f bytes per item\n",
                        static_cast<unsigned long long>(data.size),
                        static_cast<double>(data.size) / count);
    }

    {
        const Clock::time_point start = Clock::now();
        RollbackDocument document;
        classSetOfRollbacks set;
        if (!RollbackDocument::ReadFile(PersistentFile("rollback.ini"), document) ||
            !set.Load(document, setNumber, true)) {
            std::fprintf(stderr, "the set cannot be read back\n");
            return 1;
        }
        std::printf("reading the set back: %zu items in %.3f s\n", set.Items().size(),
                    Seconds(Clock::now() - start));
    }

    {
        const Clock::time_point start = Clock::now();
        classRoollback store; // a later start of the program
        const bool restored = store.RestoreSet(std::to_string(setNumber));
        const double took = Seconds(Clock::now() - start);
        std::printf("restore of the set: %s, %d items in %.2f s, %.0f items/s\n",
                    restored ? "done" : "FAILED", count, took, count / took);
    }

    RemoveValues(machine, count);
    return 0;
}
