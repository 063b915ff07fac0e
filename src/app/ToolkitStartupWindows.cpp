#include "app/ToolkitStartupWindows.h"

#include "upgrade/UpgradeRecovery.h"

void ToolkitStartupWindows::ShowMessage(const std::string& caption, const std::string& text) {
    if (Open())
        ShowMessageBox(caption, text);
    else
        WriteMessageToStandardError(caption, text);
}

bool ToolkitStartupWindows::FinishInterruptedUpgrade() {
    return ::FinishInterruptedUpgrade([this](const std::string& caption, const std::string& text) {
        ShowMessage(caption, text);
    });
}
