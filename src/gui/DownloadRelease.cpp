/*
 * Connects the release download to its modal windows. The overload that takes an action list
 * gathers the settings, calls the other overload and keeps only the step's result and error. That
 * other overload hands DownloadReleaseFiles a callback which shows a window for the items it
 * receives and reports how the window ended.
 */
#include "gui/DownloadRelease.h"

#include "core/UpdaterState.h"

ReleaseDownloadSettings ReleaseDownloadSettingsOf(const TUpdaterState& state,
                                                  const TActionList& list) {
    ReleaseDownloadSettings settings;
    settings.exeDir = state.ExeDir;
    settings.downloadDir = list.DownloadDir;
    settings.openType = state.OpenType;
    settings.proxyServer = state.ProxyServer;
    settings.proxyLogin = state.ProxyLogin;
    settings.proxyPassword = state.ProxyPassword;
    settings.retries = list.DownloadRetries;
    return settings;
}

ReleaseDownloadResult DownloadRelease(QWidget* owner, const std::string& server,
                                      const std::vector<std::string>& releaseFiles,
                                      const ReleaseDownloadSettings& settings,
                                      const TFormDownload::Clock& clock) {
    // The callback captures by reference, so it may be used only while this call lasts.
    return DownloadReleaseFiles(server, releaseFiles, settings,
                                [&](const std::vector<DownloadItem>& items) {
                                    // Freed with its modal loop: the component lets a worker
                                    // that is still ending finish alone.
                                    TFormDownload window(owner, clock);
                                    // Has to come before exec, which returns only once the window
                                    // has closed.
                                    window.PrepareDownload(settings, items);
                                    window.exec();
                                    // Read after the modal loop and before the window goes out of
                                    // scope.
                                    return DownloadOutcome{window.Status, window.StatusError};
                                });
}

rw::transfer::StepOutcome DownloadRelease(QWidget* owner, const std::string& server,
                                          const TActionList& list) {
    // Reads the global UpdaterState at the time of the call, so its directory and proxy fields
    // must be filled in beforehand.
    const ReleaseDownloadResult result = DownloadRelease(
        owner, server, list.ReleaseFiles, ReleaseDownloadSettingsOf(UpdaterState, list));
    return {result.stepResult, result.stepError};
}
