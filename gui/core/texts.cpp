// Localized texts.
#include "gui/core/texts.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"
#include "platform/files.h"

#include <new>
#include <unordered_map>

namespace lmx {
namespace {

// Every language text is looked up in this one section of the language file.
constexpr std::string_view kLangSection = "Lang";
// The program-name key is looked up like any other text; its result replaces each occurrence of
// the key inside other texts.
constexpr std::string_view kProgramNameKey = "_programname_";
constexpr std::string_view kProgramNameDefault = "PROGRAM";

/// The texts already read from one language file. Every lookup first compares the file's
/// size and last write time with those the texts were read at, so a changed file is seen on
/// the very next lookup; only an unchanged file is answered from memory. A file that cannot be
/// examined is read every time.
class LanguageFileCache {
public:
    /// The text of the key as ReadIni gives it with the default "".
    std::string Read(std::string_view key, const std::string& path) {
        // If the file cannot be examined (for instance it is missing), the cache is emptied so no
        // stale text survives, and the key is read straight from the file without being stored.
        platform::FindData stamp;
        if (platform::GetAttributesEx(path, stamp) != platform::kSuccess) {
            Clear();
            return ReadIni(kLangSection, key, "", path);
        }
        // A new path, or a changed size or write time, starts a fresh cache for this file, so
        // texts_ only ever holds texts of the file named in path_.
        if (path != path_ || stamp.size != size_ || stamp.lastWriteTime != lastWriteTime_) {
            Clear();
            path_ = path;
            size_ = stamp.size;
            lastWriteTime_ = stamp.lastWriteTime;
        }
        // Empty texts are stored too, so a missing key is not reread until the file changes.
        const auto known = texts_.find(std::string(key));
        if (known != texts_.end())
            return known->second;
        std::string text = ReadIni(kLangSection, key, "", path);
        texts_.emplace(std::string(key), text);
        return text;
    }

private:
    // Clearing the path is enough to force a reset on the next examined lookup; size and time are
    // overwritten at that reset.
    void Clear() {
        texts_.clear();
        path_.clear();
    }

    std::string path_;
    uint64_t size_ = 0;
    uint64_t lastWriteTime_ = 0;
    std::unordered_map<std::string, std::string> texts_;
};

// There is one cache per process, made on first use. It holds one language file at a time, so
// looking up texts of another language rereads that file.
LanguageFileCache& LanguageCache() {
    static LanguageFileCache cache;
    return cache;
}

// The codes are read on first need. UserLanguage falls back to the installer's code and that to
// kFallbackLanguage, so after one read userLanguage is not empty and is not read again.
const std::string& CurrentUserLanguage() {
    ProgramGlobals& globals = Globals();
    if (globals.userLanguage.empty())
        ReadLanguageCodes();
    return globals.userLanguage;
}

} // namespace

std::string InstallerLanguage() noexcept {
    try {
        const std::string code = ReadIni(kMainSection, "language", "", PathOf(files::kConfigIni));
        return code.empty() ? std::string(kFallbackLanguage) : code;
    } catch (const std::bad_alloc&) {
        return std::string(kFallbackLanguage);
    }
}

std::string UserLanguage() noexcept {
    try {
        // On an allocation failure this gives kFallbackLanguage directly, not the installer's
        // language.
        const std::string code = ReadSetup("user_language", "");
        return code.empty() ? InstallerLanguage() : code;
    } catch (const std::bad_alloc&) {
        return std::string(kFallbackLanguage);
    }
}

void ReadLanguageCodes() noexcept {
    ProgramGlobals& globals = Globals();
    globals.installerLanguage = InstallerLanguage();
    globals.userLanguage = UserLanguage();
}

// On an allocation failure the path is empty.
std::string LanguageFile(std::string_view code) noexcept {
    try {
        return ProgramFolderFile(std::string(files::kLanguagesFolder) +
                                 std::string(files::kLanguageFilePrefix) + std::string(code) +
                                 std::string(files::kLanguageFileSuffix));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string GetText(std::string_view key, std::string_view defaultText,
                    bool processPlaceholders) noexcept {
    try {
        const std::string& language = CurrentUserLanguage();
        std::string text = LanguageCache().Read(key, LanguageFile(language));
        // Missing and empty count alike here: the cache reads with "" as ReadIni's default, so an
        // absent key and an empty value both take defaultText and log the warning.
        if (text.empty()) {
            text = defaultText;
            WriteAppLog("WARNING: Missing string " + std::string(key) + ", language " + language);
        }
        if (processPlaceholders) {
            // Line breaks are replaced first, then the program name. The name's own text is
            // fetched with processPlaceholders false, so a "||" or "_programname_" inside it stays
            // as written and the recursion stops after one level.
            text = ReplaceAll(std::move(text), "||", "\r\n");
            if (text.find(kProgramNameKey) != std::string::npos)
                text = ReplaceAll(std::move(text), kProgramNameKey,
                                  GetText(kProgramNameKey, kProgramNameDefault, false));
        }
        return text;
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

void TranslateForm(TranslatableWindow& window, std::string_view prefix) noexcept {
    try {
        // An empty prefix uses window.Name(), e.g. "frmUpdate", giving keys such as
        // "frmUpdate_caption".
        const std::string windowPrefix = prefix.empty() ? window.Name() : std::string(prefix);
        window.SetCaption(GetText(windowPrefix + "_caption", "", true));
        const std::vector<ControlDescription> controls = window.Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlDescription& control = controls[i];
            std::string key = windowPrefix + "_" + control.name;
            switch (control.kind) {
            // For window "frmX", option button "optMode" at index 2 gets the key "frmX_optMode_2";
            // with index -1 it keeps "frmX_optMode". Both then share the caption call below.
            case ControlKind::OptionButton:
                // Option buttons come in arrays, one key per element.
                if (control.index >= 0)
                    key += "_" + std::to_string(control.index);
                [[fallthrough]];
            case ControlKind::PushButton:
            case ControlKind::CheckBox:
            case ControlKind::Frame:
            case ControlKind::Label:
                window.SetControlCaption(i, GetText(key, "", true));
                break;
            // Text boxes, combo boxes, pictures, timers, progress bars and other controls keep
            // their captions.
            default:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx
