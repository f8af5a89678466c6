#include "Application.h"

namespace VelkorGUI {

// Placeholder column openers until the device columns exist.
void Application::openAddDeviceColumn(const QString &, const QString &, const QString &) {}
void Application::openSingleDeviceColumn(const QString &) {}
void Application::openMultiDeviceColumn(const SupportedFrequenciesVec &, bool) {}

} // namespace VelkorGUI
