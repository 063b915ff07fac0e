/*
 * Gives a program without windows what start-up still needs: recovery runs as usual, with standard
 * error as the place for what it has to tell.
 */
#include "app/TextOnlyStartupWindows.h"

#include "app/ProgramWindows.h"
#include "core/Folders.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeRecovery.h"

bool TextOnlyStartupWindows::FinishInterruptedUpgrade() {
    return ::FinishInterruptedUpgrade(WriteMessageToStandardError);
}

void TextOnlyStartupWindows::NoteInUpgradeLog(const std::string& heading,
                                              const std::string& note) {
    LogOutsideUpgrade(ExeFolder() + ExeFileNameWithExtension(".log"), heading, note);
}

// Has the same signature as in the other window sources, so a program links one of them.
std::unique_ptr<StartupWindows> MakeProgramWindows() {
    return std::make_unique<TextOnlyStartupWindows>();
}
