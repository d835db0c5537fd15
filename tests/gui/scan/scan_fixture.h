// A machine for the scan-engine tests: the core fixture's program folder, a Windows folder and
// both Program Files folders of the test's own, an empty problem collection and side-by-side
// index, and registry keys of the test's own in HKCU and HKLM (both views) that are removed
// afterwards, also under Wine, where the tests run on the build's real registry.
#pragma once

#include "gui/core/globals.h"
#include "gui/scan/problem_collection.h"
#include "gui/scan/registry_access.h"
#include "gui/scan/windows_sxs.h"
#include "platform/registry.h"
#include "tests/gui/core/core_fixture.h"

#include <random>
#include <string>
#include <vector>

namespace lmx::testing {

/// Deletes a key with everything below it, in one view.
inline void DeleteKeyTree(uint32_t root, const std::string& path, uint32_t view) {
    platform::RegKey key;
    if (platform::RegOpenKey(root, path, platform::kKeyAllAccess | view, key) != platform::kSuccess)
        return;
    std::vector<std::string> children;
    std::string name;
    for (uint32_t index = 0; platform::RegEnumKey(key, index, name) == platform::kSuccess; ++index)
        children.push_back(name);
    key.Close();
    for (const std::string& child : children)
        DeleteKeyTree(root, path + "\\" + child, view);
    (void)platform::RegDeleteKey(root, path, view);
}

class ScanTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ProblemCollection().Clear();
        WindowsSxS() = classWindowsSxS{};
        windows_ = machine_.Folder() + "\\Windows";
        programFiles_ = machine_.Folder() + "\\Program Files (x86)";
        programFiles64_ = machine_.Folder() + "\\Program Files";
        for (const std::string& folder :
             {windows_, windows_ + "\\System32", programFiles_, programFiles64_})
            ASSERT_EQ(platform::CreateFolder(folder), platform::kSuccess) << folder;
        Folders().windows = windows_;
        Folders().system = windows_ + "\\System32";
        Folders().programFiles = programFiles_;
        Folders().programFiles64 = programFiles64_;
        Globals().OsVersionCode = 8;
        std::random_device random;
        keyPath_ = "Software\\LumavexScanTest" + std::to_string(random() % 100000000);
    }

    void TearDown() override {
        for (uint32_t root : {platform::kHkeyCurrentUser, platform::kHkeyLocalMachine}) {
            DeleteKeyTree(root, keyPath_, platform::kKeyWow64_64Key);
            DeleteKeyTree(root, keyPath_, platform::kKeyWow64_32Key);
        }
        ProblemCollection().Clear();
        WindowsSxS() = classWindowsSxS{};
        CoreTest::TearDown();
    }

    /// Writes a value below the test's key (path relative to it), in a view.
    void Plant(uint32_t root, const std::string& subPath, const std::string& name, uint32_t type,
               const std::string& data, RegistryView view = RegistryView::k64Bit) const {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(root, KeyOf(subPath),
                                         platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValue(key, name, type,
                                        reinterpret_cast<const uint8_t*>(data.data()),
                                        static_cast<uint32_t>(data.size())),
                  platform::kSuccess);
    }
    /// Writes the stored bytes of a value as they are.
    void PlantRaw(uint32_t root, const std::string& subPath, const std::string& name, uint32_t type,
                  const std::string& bytes, RegistryView view = RegistryView::k64Bit) const {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(root, KeyOf(subPath),
                                         platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess);
        ASSERT_EQ(platform::RegSetValueRaw(key, name, type,
                                           reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<uint32_t>(bytes.size())),
                  platform::kSuccess);
    }
    /// Creates a key below the test's key, in a view.
    void PlantKey(uint32_t root, const std::string& subPath,
                  RegistryView view = RegistryView::k64Bit) const {
        platform::RegKey key;
        ASSERT_EQ(platform::RegCreateKey(root, KeyOf(subPath),
                                         platform::kKeyAllAccess | ViewFlag(view), key),
                  platform::kSuccess);
    }
    std::string KeyOf(const std::string& subPath) const {
        return subPath.empty() ? keyPath_ : keyPath_ + "\\" + subPath;
    }

    /// Creates a file (and the folders on its way below the machine's folder).
    void MakeFile(const std::string& path) const {
        const std::string base = machine_.Folder();
        for (size_t slash = path.find('\\', base.size() + 1); slash != std::string::npos;
             slash = path.find('\\', slash + 1))
            (void)platform::CreateFolder(path.substr(0, slash));
        WriteBytes(path, "MZ");
    }

    /// The app-log lines about problems, without their time stamps.
    std::vector<std::string> ProblemLogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : Lines(InProgram("app.log"))) {
            const size_t at = line.find(": Problem");
            if (at != std::string::npos)
                texts.push_back(line.substr(at + 2));
        }
        return texts;
    }

    std::string windows_;
    std::string programFiles_;
    std::string programFiles64_;
    std::string keyPath_;
};

/// UTF-16LE bytes of a UTF-8 text, as string values are stored.
inline std::string Utf16Bytes(std::u16string_view units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace lmx::testing
