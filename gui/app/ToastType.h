#pragma once

#include <QMetaType>

namespace VelkorGUI {

// Kinds of toast; the value picks the accent colour and glyph.
enum class ToastType : int {
    Warning = 0,
    Info = 1,
    Success = 2,
    Error = 3,
};

} // namespace VelkorGUI

Q_DECLARE_METATYPE(VelkorGUI::ToastType)
