/*
 * Turns journal plans and records into checksummed text lines and back. JournalLine escapes the
 * fields, joins them with tabs and adds the checksum; ParseJournal goes the other way through
 * ReadLine and RecordOf, taking the first line as the plan. Reading stops at the first line it
 * cannot accept, so what it returns is an unbroken run from the start. TTransactionJournal writes
 * the same lines through a durable append file: Create puts the plan first, and Append adds
 * records after it.
 */
#include "installation/TransactionJournal.h"

#include <cstdint>
#include <cstdio>

namespace {

// Indexed by the value of JournalRecord::Kind, both in writing and in reading, so the order must
// match the enum: Replace is 0 and Bring is 9. Changing a name makes journals already on disk
// unreadable from that record on.
constexpr const char* kKindNames[] = {"replace", "add",  "mkdir", "remove", "version",
                                      "commit",  "keys", "write", "keep",   "bring"};
constexpr const char* kPlanName = "plan";

// Escaping "%" as well keeps the way back unambiguous: a literal "%09" in a path is written
// "%2509" and read as "%09" again, not as a tab.
std::string Escaped(const std::string& field) {
    std::string out;
    for (const char c : field) {
        switch (c) {
            case '\t': out += "%09"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            case '%': out += "%25"; break;
            default: out += c;
        }
    }
    return out;
}

// Accepts just the four codes Escaped writes, upper case included: "%0a", or a "%" with fewer than
// two characters after it, makes the field invalid.
std::optional<std::string> Unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return std::nullopt;
        const std::string code = field.substr(i + 1, 2);
        if (code == "09") out += '\t';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else if (code == "25") out += '%';
        else return std::nullopt;
        i += 2;
    }
    return out;
}

// FNV-1a: enough to tell a whole line from one a crash cut short or filled with zeros.
std::string Checksum(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
        // checksum would depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

// Empty fields are kept, so positions hold: "commit" followed by two tabs gives three fields, the
// last two empty. There is at least one field even for an empty line, which lets RecordOf read
// fields[0].
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         start = tab + 1, tab = line.find('\t', start))
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The fields of one whole line, or none when it is cut short or damaged.
std::optional<std::vector<std::string>> ReadLine(const std::string& line) {
    // The checksum follows the last tab and covers everything before it in escaped form. Splitting
    // comes before unescaping, since a decoded tab would otherwise pass for a separator.
    const std::size_t tab = line.find_last_of('\t');
    if (tab == std::string::npos || Checksum(line.substr(0, tab)) != line.substr(tab + 1))
        return std::nullopt;
    std::vector<std::string> fields;
    for (const std::string& raw : Split(line.substr(0, tab))) {
        auto field = Unescaped(raw);
        if (!field) return std::nullopt;
        fields.push_back(std::move(*field));
    }
    return fields;
}

// A name not in the table gives none; absent path or aside fields stay empty.
std::optional<JournalRecord> RecordOf(const std::vector<std::string>& fields) {
    for (std::size_t kind = 0; kind < std::size(kKindNames); ++kind) {
        if (fields[0] != kKindNames[kind]) continue;
        JournalRecord record;
        record.What = static_cast<JournalRecord::Kind>(kind);
        if (fields.size() > 1) record.Path = fields[1];
        if (fields.size() > 2) record.Aside = fields[2];
        return record;
    }
    return std::nullopt;
}

}  // namespace

// Looks through every record, because others, such as WriteFile, may follow the commit.
bool JournalContents::Committed() const {
    for (const JournalRecord& record : Records)
        if (record.What == JournalRecord::Kind::Commit) return true;
    return false;
}

// Needs at least one field, or pop_back would act on an empty string. The tab it removes is put
// back after the checksum is taken, so the sum covers the same text ReadLine checks.
std::string JournalLine(const std::vector<std::string>& fields) {
    std::string line;
    for (const std::string& field : fields) line += Escaped(field) + "\t";
    line.pop_back();
    return line + "\t" + Checksum(line) + "\n";
}

std::optional<JournalContents> ParseJournal(const std::string& text) {
    JournalContents contents;
    bool planRead = false;
    std::size_t start = 0;
    // Only lines ended by "\n" count: the last one may be a write the crash cut short.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const auto fields = ReadLine(text.substr(start, end - start));
        // A damaged line ends the reading but keeps the records before it. If it was the plan
        // line, planRead is still false and the result is none.
        if (!fields) break;
        if (!planRead) {
            // Eight fields when the plan holds a key rotation, five otherwise.
            if ((fields->size() != 5 && fields->size() != 8) || (*fields)[0] != kPlanName)
                return std::nullopt;
            contents.Plan.ConfigFile = (*fields)[1];
            contents.Plan.VersionKey = (*fields)[2];
            contents.Plan.OldVersion = (*fields)[3];
            contents.Plan.NewVersion = (*fields)[4];
            if (fields->size() == 8) {
                contents.Plan.SettingsFile = (*fields)[5];
                contents.Plan.OldPublisherKeys = (*fields)[6];
                contents.Plan.NewPublisherKeys = (*fields)[7];
            }
            planRead = true;
            continue;
        }
        // An unknown kind is treated like damage: it and all that follows are left out.
        const auto record = RecordOf(*fields);
        if (!record) break;
        contents.Records.push_back(*record);
    }
    if (!planRead) return std::nullopt;
    return contents;
}

std::optional<TTransactionJournal> TTransactionJournal::Create(const std::string& path,
                                                               const TransactionPlan& plan,
                                                               bool sync) {
    TDurableAppendFile file;
    if (!file.Create(path, sync)) return std::nullopt;
    TTransactionJournal journal(std::move(file));
    // Writes five fields, or eight with a settings file, the two counts ParseJournal accepts for a
    // plan.
    std::vector<std::string> fields = {kPlanName, plan.ConfigFile, plan.VersionKey,
                                       plan.OldVersion, plan.NewVersion};
    if (!plan.SettingsFile.empty())
        fields.insert(fields.end(),
                      {plan.SettingsFile, plan.OldPublisherKeys, plan.NewPublisherKeys});
    if (!journal.file_.Append(JournalLine(fields))) return std::nullopt;
    return journal;
}

// Opens for adding only: the contents are neither read nor checked here.
std::optional<TTransactionJournal> TTransactionJournal::Reopen(const std::string& path,
                                                               bool sync) {
    TDurableAppendFile file;
    if (!file.OpenExisting(path, sync)) return std::nullopt;
    return TTransactionJournal(std::move(file));
}

// Joined into one write, yet each record keeps its own checksum, so if a crash cuts the write
// short, the whole lines ahead of the cut can still be read.
bool TTransactionJournal::Append(const std::vector<JournalRecord>& records) {
    std::string lines;
    for (const JournalRecord& record : records)
        lines += JournalLine({kKindNames[static_cast<int>(record.What)], record.Path, record.Aside});
    return file_.Append(lines);
}
