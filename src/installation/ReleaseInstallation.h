// The installation of a release: every downloaded archive is checked against the publisher's
// signature, then all are extracted into a fresh folder inside the staging folder, then the
// files are moved into the installation folder. All or nothing: the installation folder is
// either left as it was or holds the whole release.
//
// Contract: blocks on the disk; runs on the calling thread (the main thread in the program),
// reporting to the monitor from inside the archive engine. Writes only below ExeDir and the
// staging folder; its own folders in the staging folder are removed before it returns.
#pragma once

#include <string>
#include <vector>

#include "installation/ArchiveJobMonitor.h"
#include "installation/InstallTransaction.h"
#include "installation/ReleasePathRules.h"

struct InstallPlace {
    std::string ExeDir;         // the installation folder, ending in "/"
    std::string StagingFolder;  // where the archives and their ".minisig" files lie, ending in
                                // "/"; on the volume of ExeDir
    std::string PublisherKeys;  // the release_public_key setting as it stands
    bool Sync = true;           // flush to the disk before the commit; off only to measure it
    KeptFiles Kept{};           // the user's files: installed only where missing
    UpdaterFiles Own{};         // the updater's files: a release that holds one is refused
};

// Installs the archives named by releaseFiles (relative to the staging folder), in order,
// inside `transaction`: a path held by two archives gets the later one's file. Existing files
// are replaced (read-only ones too), missing folders made, stored modes applied; a file that
// comes without a mode of its own keeps the executable bits of the file it replaces. The
// volume of the staging folder must have room for every extracted file first.
// The user's files are kept, the files the last release brought and this one does not are
// set aside, and the list of the release's files is installed with it (InstalledFiles.h);
// `notes`, when given, receives a line for the log for each.
// Result: done (an empty list changes nothing); failed, with a text naming the archive
// (and the entry or path) and the reason: a signature that does not pass, an archive that
// cannot be opened, an entry the engine refuses, that leads outside the installation
// folder or names one of the updater's own files, too little room, a full disk, a move that
// cannot be made; cancelled when the monitor asked to stop first. On every result but done
// the caller rolls the transaction back.
StepOutcome InstallRelease(const std::vector<std::string>& releaseFiles, const InstallPlace& place,
                           TInstallTransaction& transaction, ArchiveJobMonitor& monitor,
                           std::vector<std::string>* notes = nullptr);

// The same in a transaction of its own, committed when done (no version is written) and
// rolled back otherwise, so that the installation folder is either as it was or holds the
// whole release.
StepOutcome InstallRelease(const std::vector<std::string>& releaseFiles, const InstallPlace& place,
                           ArchiveJobMonitor& monitor);
