// The release download with its windows: each release file (and its signature) from one
// download server into the staging folder, one modal download window per file.
//
// Main thread; blocks in each window's modal loop.
#pragma once

#include <string>
#include <vector>

#include "gui/DownloadWindow.h"
#include "transfer/ReleaseDownload.h"
#include "transfer/StepOutcome.h"
#include "upgrade/ActionList.h"

class QWidget;
struct TUpdaterState;

// The step's settings: ExeDir and the network keys from the shared record, the release
// folder and the retry count from the action list.
ReleaseDownloadSettings ReleaseDownloadSettingsOf(const TUpdaterState& state,
                                                  const TActionList& list);

// The download step of the upgrade: every file of list.ReleaseFiles with its signature from
// `server` into the staging folder, with UpdaterState's settings, one window per file owned
// by `owner`.
rw::transfer::StepOutcome DownloadRelease(QWidget* owner, const std::string& server,
                                          const TActionList& list);

// Empties the staging folder, then fetches `releaseFiles` in order from `server` +
// settings.downloadDir, each in a new TFormDownload owned by `owner`, and stops at the first
// file that does not arrive. The result's stepResult and stepError go to the release
// dialog's StepResult and StepError; ok is true only when every file arrived.
ReleaseDownloadResult DownloadRelease(QWidget* owner, const std::string& server,
                                      const std::vector<std::string>& releaseFiles,
                                      const ReleaseDownloadSettings& settings,
                                      const TFormDownload::Clock& clock = {});
