// Localized texts.
#include "gui/core/texts.h"

#include "gui/core/file_names.h"
#include "gui/core/folders.h"
#include "gui/core/globals.h"
#include "gui/core/logs.h"
#include "gui/core/settings.h"
#include "gui/core/text_util.h"

#include <new>

namespace lmx {
namespace {

constexpr std::string_view kLangSection = "Lang";
constexpr std::string_view kProgramNameKey = "_programname_";
constexpr std::string_view kProgramNameDefault = "PROGRAM";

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
        std::string text = ReadIni(kLangSection, key, "", LanguageFile(language));
        if (text.empty()) {
            text = defaultText;
            WriteAppLog("WARNING: Missing string " + std::string(key) + ", language " + language);
        }
        if (processPlaceholders) {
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
        const std::string windowPrefix = prefix.empty() ? window.Name() : std::string(prefix);
        window.SetCaption(GetText(windowPrefix + "_caption", "", true));
        const std::vector<ControlDescription> controls = window.Controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlDescription& control = controls[i];
            std::string key = windowPrefix + "_" + control.name;
            switch (control.kind) {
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
            default:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
    }
}

} // namespace lmx
