// The journal of an installation transaction: a file in the staging folder that holds the
// plan (where the version goes, old and new version), then one record for each change to
// the installation folder, written and flushed before the change is made (the moves of a
// release all at once, before the first), and the commit point. After a crash it tells what was changed and how to undo or finish it.
//
// The format is text, one record a line: tab-separated fields (a tab, line break or "%" in a
// field written as "%09", "%0A", "%0D", "%25"), then a checksum of the line, so a record cut
// short by a crash is recognised and dropped with everything after it. Paths are relative to
// the installation folder ("/" separated), set-aside places relative to the staging folder.
//
// Blocking disk access on the calling thread; one writer at a time (the upgrade lock).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/DurableFiles.h"

struct TransactionPlan {
    std::string ConfigFile;  // the application's configuration file; empty: no version written
    std::string VersionKey;
    std::string OldVersion;
    std::string NewVersion;
    // A key rotation the release brings: release_public_key of the updater's settings file
    // goes from the old value to the new one with the commit. Empty SettingsFile: none.
    std::string SettingsFile = {};
    std::string OldPublisherKeys = {};
    std::string NewPublisherKeys = {};
};

struct JournalRecord {
    enum class Kind {
        Replace,     // Path goes to Aside, then the new file takes its place
        Add,         // a new file comes to Path, where nothing was
        MadeFolder,  // the folder Path is made
        Remove,      // the obsolete Path goes to Aside, and leaves for good after the commit
        Version,     // the new version is written into the configuration file
        Commit,      // the commit point: from here on the transaction goes forward
        Keys,        // the new publisher keys are written into the settings file
        WriteFile,   // after the commit point, the file Path is written with the text Aside
        Keep,        // the commit keeps the set-aside copies as the restore point
        Bring,       // a restore: the restore point's Aside (below ExeDir) comes back to Path
    };
    Kind What = Kind::Commit;
    std::string Path;
    std::string Aside;  // WriteFile: the text to write; Bring: relative to the installation
};

struct JournalContents {
    TransactionPlan Plan;
    std::vector<JournalRecord> Records;
    bool Committed() const;
};

// The journal's file name in the staging folder.
inline constexpr const char* kJournalFileName = "transaction.journal";

// One line of the journal, ended by "\n". Pure.
std::string JournalLine(const std::vector<std::string>& fields);
// The journal's text as read; a plan that cannot be read gives none. Pure.
std::optional<JournalContents> ParseJournal(const std::string& text);

class TTransactionJournal {
  public:
    // Creates the journal at `path` (which must not exist) holding the plan, on the disk when
    // it returns if `sync`. None, with errno set, when it cannot.
    static std::optional<TTransactionJournal> Create(const std::string& path,
                                                     const TransactionPlan& plan, bool sync);
    // Opens an existing journal to add records to it.
    static std::optional<TTransactionJournal> Reopen(const std::string& path, bool sync);

    // Adds the records in one write; on the disk when it returns if the journal syncs. False
    // (errno set) when it cannot: the changes must then not be made.
    bool Append(const std::vector<JournalRecord>& records);

  private:
    explicit TTransactionJournal(TDurableAppendFile file) : file_(std::move(file)) {}
    TDurableAppendFile file_;
};
