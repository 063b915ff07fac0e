/*
 * Keeps a percentage on disk together with the question it answers, and gives it back only when
 * the same question is asked again. OutsideShareText writes the record and ParseOutsideShare reads
 * it strictly in the same order, so labels and order must change in both together. A record that
 * is missing or does not parse counts as nothing kept.
 */
#include "updateclient/OutsideShareVerdict.h"

#include <charconv>
#include <string_view>

#include "core/RolloutNumber.h"

namespace {

// A text that does not begin with exactly this line is not read, so changing it discards every
// record kept so far.
constexpr std::string_view kFirstLine = "Renew_Warden outside-share 1\n";

RolloutFilePlaces Places(const std::string& folder, const std::string& userFolder) {
    return RolloutFilePlacesOf(folder, kOutsideShareFileName, kOutsideShareExtension, userFolder);
}

// Each field is "LABEL LENGTH:BYTES\n", so bytes of any kind (the signature's own lines)
// come back exactly as kept.
std::string Field(std::string_view label, const std::string& bytes) {
    // The length counts bytes: label "app" with "demo" gives "app 4:demo" and a line end.
    return std::string(label) + " " + std::to_string(bytes.size()) + ":" + bytes + "\n";
}

// Reads the text from its start, one expected piece after the other; any piece that is not
// there as expected fails the whole read.
class Reader {
  public:
    // Holds a view only, so the text must outlive the reader; Field returns copies.
    explicit Reader(std::string_view text) : rest_(text) {}

    bool Take(std::string_view expected) {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }

    // Digits up to `end`, as a number no greater than `most`.
    std::optional<std::size_t> Number(char end, std::size_t most) {
        // from_chars takes no sign or leading space for an unsigned value and reports overflow as
        // an error. The end of the text is tested before `*next` is read, and the `end` character
        // is consumed with the digits.
        std::size_t value = 0;
        const auto [next, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc{} || next == rest_.data() || value > most ||
            next == rest_.data() + rest_.size() || *next != end)
            return std::nullopt;
        rest_.remove_prefix(static_cast<std::size_t>(next - rest_.data()) + 1);
        return value;
    }

    std::optional<std::string> Field(std::string_view label) {
        if (!Take(label) || !Take(" ")) return std::nullopt;
        // The length can't exceed the text left, so adding 1 to it doesn't overflow. With "4:demo"
        // and a line end left, 5 bytes remain after the colon: 4 for the value and the line end at
        // index 4.
        const auto length = Number(':', rest_.size());
        if (!length || rest_.size() < *length + 1 || rest_[*length] != '\n') return std::nullopt;
        std::string bytes(rest_.substr(0, *length));
        rest_.remove_prefix(*length + 1);
        return bytes;
    }

    bool AtEnd() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

}  // namespace

std::string OutsideShareText(const ShareQuestion& question, int percent) {
    return std::string(kFirstLine) + Field("app", question.appName) +
           Field("version", question.version) + Field("channel", question.channel) +
           Field("keys", question.keySetting) + "percent " + std::to_string(percent) + "\n" +
           Field("signature", question.signature);
}

std::optional<std::pair<ShareQuestion, int>> ParseOutsideShare(const std::string& text) {
    Reader reader(text);
    if (!reader.Take(kFirstLine)) return std::nullopt;
    ShareQuestion question;
    const auto app = reader.Field("app");
    // Each read runs only if the one before it succeeded, so testing `keys` alone proves that app,
    // version and channel have values too.
    const auto version = app ? reader.Field("version") : std::nullopt;
    const auto channel = version ? reader.Field("channel") : std::nullopt;
    const auto keys = channel ? reader.Field("keys") : std::nullopt;
    if (!keys || !reader.Take("percent ")) return std::nullopt;
    // 100 is accepted; 101 fails the whole record.
    const auto percent = reader.Number('\n', 100);
    const auto signature = percent ? reader.Field("signature") : std::nullopt;
    if (!signature || !reader.AtEnd()) return std::nullopt;
    // ShareQuestion takes the signature first, although the text holds it last.
    return std::pair{ShareQuestion{*signature, *app, *version, *channel, *keys},
                     static_cast<int>(*percent)};
}

std::optional<int> KeptOutsideShare(const std::string& folder, const ShareQuestion& question,
                                    const std::string& userFolder) {
    const RolloutFilePlaces places = Places(folder, userFolder);
    // The installation's record is tried first. One that is unreadable or answers another question
    // does not end the search; the user's is tried next.
    for (const std::string& path : {places.installation, places.user}) {
        if (path.empty()) continue;
        const auto text = ReadRolloutFile(path);
        const auto kept = text ? ParseOutsideShare(*text) : std::nullopt;
        if (kept && kept->first == question) return kept->second;
    }
    return std::nullopt;
}

void KeepOutsideShare(const std::string& folder, const ShareQuestion& question, int percent,
                      const std::string& userFolder) {
    // With a longer signature nothing is written, and a record kept earlier stays as it was.
    if (question.signature.size() > kLongestKeptSignature) return;
    const std::string text = OutsideShareText(question, percent);
    KeepRolloutFileSomewhere(Places(folder, userFolder), text, text);
}

void ForgetOutsideShare(const std::string& folder, const std::string& userFolder) {
    RemoveRolloutFile(Places(folder, userFolder));
}
