// The rollback store: snapshots of the registry values a repair run is about to destroy, kept
// in numbered sets in "rollback.ini" (persistent folder) and written back into the registry
// by set.
//
// The file: section "sets" holds four keys per set n ("id_" n = "yes", "date_" n, "count_" n,
// "restored_" n = "0" / "1"); section "item_" n "_" k holds item k of set n (k from 1, without
// gaps). Every set with a header is known, also behind a gap in the numbers, and a new set is
// numbered above every set number the file uses, so it never meets items left by another.
// An item's keys, in this order:
//   type               "1" (a registry value; the only kind)
//   pRegValueEncoding  "bytes": pRegValue holds the value's stored bytes, whatever its type;
//                      "none": no value was read, the item only re-creates its key;
//                      "absent": the key was not there, a restore writes nothing.
//                      Missing in files of earlier versions, whose pRegValue holds string
//                      data in the ANSI code page and a DWORD as eight digits, most
//                      significant first; those files stay readable.
//   pRegRootKey        "HKCR", "HKCU", "HKLM", "HKU" or "HKCC"
//   pRegKeyName        key path below the root; pRegKeyNameUtf8 follows it when the name
//                      does not survive an INI line as it is (see below)
//   pRegValueName      value name, empty for the default value; pRegValueNameUtf8 likewise
//   pRegValueType      the registry type number, decimal
//   pRegValue          the data, two upper-case hexadecimal digits per byte
//   pRegView           "64" (64-bit view) or "32" (the default view of a 32-bit program);
//                      written last, so an item cut short by a crash is recognised and left
//                      out. An item without it was taken in the 64-bit view.
// The file keeps its encoding (a new one is ANSI) and every line the store writes is ASCII. A name
// that an INI line would not keep as it is (a byte outside printable ASCII, a blank or a quote at
// either end) is written a second time in the *Utf8 key as its UTF-8 bytes, every byte outside "!"
// to "~" and every "%" and quote as "%XX" ("Caf%C3%A9"); the plain key then holds "?" for every
// character it cannot show, for the eye only. Names of items of earlier versions are read in
// the ANSI code page, as the profile functions read them.
//
// Item sections are appended to the file in one write each, before the caller goes on to
// delete anything; the set headers are rewritten as a whole (a new file beside the old one,
// then put in its place), when a set is created, when it is restored, at the item counts
// 1, 2, 4, 8, ... and by FinishSet. The loader counts a set's items itself, so a header count
// that lags behind loses nothing.
//
// Snapshots and restores act in the registry view of the item only: a namesake of the key in
// the other view is never read or written. Values of every type and any size are kept byte
// for byte; a restore writes exactly the stored bytes (a string keeps the terminator it had).
//
// All calls come from the user-interface thread. Nothing throws; failures are logged and
// answered as false.
#pragma once

#include "gui/repair/rollback_file.h"
#include "gui/scan/registry_access.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// The snapshot of one registry value.
class classRegValue {
public:
    /// Takes a snapshot of value subkey_name of key key_name under root registry_section in
    /// the given view. The place is stored even when the read fails; false then (no value:
    /// the snapshot only re-creates the key when written back, or, when the key itself was
    /// missing, writes nothing).
    bool Load(uint32_t registry_section, std::string_view key_name, std::string_view subkey_name,
              RegistryView view = RegistryView::k64Bit) noexcept;

    /// The item keys from "pRegValueEncoding" to "pRegView", as CR LF terminated lines.
    std::string SectionLines() const;
    /// Reads the snapshot from an item section; false when the section cannot be used (no
    /// known root, no key name, data that does not decode, an item cut short). The document,
    /// when given, is the file the section came from (for names of an earlier ANSI file).
    bool LoadFromSection(const RollbackSection& section,
                         const RollbackDocument* document = nullptr) noexcept;

    /// Creates the key (with its missing parents) in the snapshot's view and writes the value
    /// back; with no value, only the key. False when the key or the value could not be
    /// written.
    bool WriteToRegistry() const noexcept;

    /// The registry type number (0 when no value was read).
    uint32_t valueType() const noexcept { return valueType_; }
    /// For a REG_DWORD, its first two data bytes as a number (byte 0 plus 256 times byte 1);
    /// 0 for anything else.
    uint32_t value_dword() const noexcept;

    uint32_t pRegRootKey() const noexcept { return root_; }
    const std::string& pRegKeyName() const noexcept { return keyName_; }
    const std::string& pRegValueName() const noexcept { return valueName_; }
    RegistryView View() const noexcept { return view_; }
    /// Whether a value was read (otherwise the snapshot stands for its key alone).
    bool HasValue() const noexcept { return hasValue_; }
    /// The data as the registry stores it (string data of an earlier file converted from the
    /// ANSI code page to UTF-16LE).
    const std::vector<uint8_t>& Data() const noexcept { return data_; }

private:
    uint32_t root_ = 0;
    std::string keyName_;
    std::string valueName_;
    RegistryView view_ = RegistryView::k64Bit;
    uint32_t valueType_ = 0;
    bool hasValue_ = false;
    /// The key itself was missing when the snapshot was taken.
    bool keyAbsent_ = false;
    std::vector<uint8_t> data_;
};

/// One rollback item: a snapshot and its place in the file.
class classOneRollback {
public:
    static constexpr int32_t kRegistryValue = 1;

    /// Stores the place and takes the snapshot; SaveItem writes it.
    void Init(int32_t setIndex, int32_t index, int32_t rollback_type, uint32_t reg_root_key,
              std::string_view reg_key, std::string_view reg_valuename,
              RegistryView view = RegistryView::k64Bit) noexcept;
    /// The item's whole section ("[item_n_k]" and its keys), as it is appended to the file.
    std::string SectionText() const;
    /// Reads item k of set n from the document; false when it is missing or unusable.
    bool LoadFromFile(const RollbackDocument& document, int32_t setIndex, int32_t index) noexcept;
    /// Writes the snapshot back; false when that failed.
    bool Restore() const noexcept;

    int32_t SetIndex() const noexcept { return setIndex_; }
    int32_t Index() const noexcept { return index_; }
    const classRegValue& Value() const noexcept { return value_; }

private:
    int32_t setIndex_ = 0;
    int32_t index_ = 0;
    int32_t rollbackType_ = 0;
    classRegValue value_;
};

/// One set: its header and, once loaded or added, its items in order.
class classSetOfRollbacks {
public:
    /// An empty set numbered index, dated now, not restored.
    void InitNew(int32_t index) noexcept;
    /// Reads header n = index from the document, and the items when fLoadItems is true;
    /// false when the set does not exist.
    bool Load(const RollbackDocument& document, int32_t index, bool fLoadItems) noexcept;
    /// Whether the text is the set number in decimal, compared exactly.
    bool IsThisMyKey(std::string_view strlistitemKey) const noexcept;
    /// The header's four lines.
    std::string HeaderLines() const;

    int32_t Index() const noexcept { return index_; }
    const std::string& Date() const noexcept { return date_; }
    int32_t Count() const noexcept { return count_; }
    bool Restored() const noexcept { return restored_; }
    bool ItemsLoaded() const noexcept { return itemsLoaded_; }
    const std::vector<classOneRollback>& Items() const noexcept { return items_; }

private:
    friend class classRoollback;
    int32_t index_ = 0;
    std::string date_;
    int32_t count_ = 0;
    bool restored_ = false;
    bool itemsLoaded_ = false;
    std::vector<classOneRollback> items_;
};

/// The store: every set of the file.
class classRoollback {
public:
    classRoollback() noexcept;
    ~classRoollback();
    classRoollback(const classRoollback&) = delete;
    classRoollback& operator=(const classRoollback&) = delete;

    /// Full path of "rollback.ini" (the persistent folder as it was when the store loaded).
    const std::string& fileName() const noexcept { return fileName_; }

    /// Starts a new set, numbered one above every set number the file knows. Called once at
    /// the start of every repair run that has problems to repair. False when the file could
    /// not be written (the run should then repair nothing).
    bool NewSet() noexcept;
    /// Snapshots one value (an empty valuename: the key's default value) in the given view
    /// into the set made by NewSet in this process, and appends the item to the file. True
    /// once the item is in the file: only then may the caller destroy the value. Without a
    /// NewSet of this process nothing happens (false): items are never added to a set
    /// loaded from the file.
    bool AddItemRegistryValue(uint32_t root_key, std::string_view keyname,
                              std::string_view valuename,
                              RegistryView view = RegistryView::k64Bit) noexcept;
    /// Brings the header of the newest set up to date in the file (its item count). The
    /// repair run calls it when it ends; a crash before loses nothing but the count.
    void FinishSet() noexcept;
    /// Restores the set whose number is the text (decimal, exactly: " 3" and "03" match no
    /// set): every item in order, then marks the set restored. Items that cannot be read or
    /// written are skipped (logged). False when no set matched or the file cannot be read.
    bool RestoreSet(std::string_view strlistitemKey) noexcept;

    /// The sets known, in number order (headers; items once restored or added).
    const std::vector<std::unique_ptr<classSetOfRollbacks>>& Sets() const noexcept { return sets_; }
    /// Forgets everything and reads the headers of fileName again (the persistent folder may
    /// have changed; tests start over with it).
    void Reload() noexcept;

private:
    bool LoadHeaders() noexcept;
    bool SaveAllSets() noexcept;
    bool AppendText(const std::string& text) noexcept;

    std::string fileName_;
    std::vector<std::unique_ptr<classSetOfRollbacks>> sets_;
    /// The set made by NewSet in this process; items go there only.
    classSetOfRollbacks* newSet_ = nullptr;
    /// The highest set number used anywhere in the file (headers and item sections).
    int32_t highestSetNumber_ = 0;
    /// The file's encoding, kept on every write.
    IniEncoding encoding_ = IniEncoding::kAnsi;
};

/// The one store of the program, made and loaded on first use, alive until exit.
classRoollback& Roollback() noexcept;

} // namespace lmx
