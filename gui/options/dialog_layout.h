// The controls of a dialog window as a table: name, kind, default text, option group and place.
// A view builds its window from the table and the logic addresses each control by its position
// in it, so the two never disagree about which control is which.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lmx {

enum class DialogControlKind {
    Label,
    BoldLabel,
    OptionButton,
    DropDownList, ///< a list to choose from, nothing to type
    ComboBox,     ///< a list with a field to type in
    CheckBox,
    Button,
    DefaultButton, ///< pressed by Enter
    CancelButton,  ///< pressed by Escape
};

struct DialogControl {
    std::string_view name;
    /// The index in a control array (the option buttons); -1 outside an array.
    int index;
    DialogControlKind kind;
    std::string_view defaultText;
    /// Option buttons of the same group exclude each other; 0 for every other control.
    int group;
    /// Place in the client area, pixels at 96 DPI (a list's height includes its open list).
    int16_t left, top, width, height;
};

struct DialogLayout {
    std::string_view name; ///< the window's name
    std::string_view defaultCaption;
    std::span<const DialogControl> controls;
    int16_t clientWidth, clientHeight; ///< pixels at 96 DPI
    std::string_view fontName;
    int fontHundredthPoints; ///< the font size in hundredths of a point, 825 for 8.25
};

} // namespace lmx
