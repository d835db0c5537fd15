// Localized texts: the language codes, the lookup GetText with its placeholders and its
// missing-text warning, and TranslateForm, which sets a whole window's captions by name.
//
// Texts live in "languages\lmx4." + code + ".txt" of the program folder, section "Lang", one
// key per text. In a text "||" is a line break and "_programname_" the program's name; "%1"
// and "%2" are left to the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lmx {

/// A language the options window offers: its code and how it is shown.
struct LanguageChoice {
    std::string_view code;
    std::string_view shownAs;
};

inline constexpr LanguageChoice kLanguages[] = {
    {"cze", "Česky"},     {"sk", "Slovensky"},    {"plk", "Polska"},
    {"de_DE", "Deutsch"}, {"hu", "Magyarország"}, {"en_US", "English"},
};

/// The language of a machine whose installer left none.
inline constexpr std::string_view kFallbackLanguage = "cze";

/// The installer's language: "language" of config.ini's section "Main"; "cze" when missing.
std::string InstallerLanguage() noexcept;
/// The user's language: "user_language" of setup.ini; the installer's when missing or empty.
std::string UserLanguage() noexcept;
/// Reads both codes into the process-wide values (once, at start).
void ReadLanguageCodes() noexcept;
/// The text file of a language.
std::string LanguageFile(std::string_view code) noexcept;

/// The text of a key in the user's language. A missing or empty text gives the default and
/// the app-log line "WARNING: Missing string " + key + ", language " + code. With
/// processPlaceholders, "||" becomes CR LF and "_programname_" the text of "_programname_"
/// ("PROGRAM" when that is missing).
std::string GetText(std::string_view key, std::string_view defaultText = {},
                    bool processPlaceholders = true) noexcept;

/// The kinds of controls a window has; TranslateForm sets captions of the first five.
enum class ControlKind {
    PushButton,
    CheckBox,
    Frame,
    Label,
    OptionButton,
    TextBox,
    ComboBox,
    Picture,
    Timer,
    ProgressBar,
    Other,
};

/// One control as a window view describes it.
struct ControlDescription {
    std::string name;
    ControlKind kind = ControlKind::Other;
    /// The control's index in its control array; -1 when it is not in an array.
    int index = -1;
};

/// What TranslateForm needs from a window view.
class TranslatableWindow {
public:
    virtual ~TranslatableWindow() = default;
    virtual std::string Name() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::vector<ControlDescription> Controls() const = 0;
    /// Sets the caption of the control at this position of Controls().
    virtual void SetControlCaption(size_t position, const std::string& caption) = 0;
};

/// Sets the window's caption (prefix + "_caption") and the captions of its push buttons,
/// check boxes, frames, labels (prefix + "_" + name) and option buttons (prefix + "_" + name
/// + "_" + index for an element of a control array). An empty prefix means the window's name.
void TranslateForm(TranslatableWindow& window, std::string_view prefix = {}) noexcept;

} // namespace lmx
