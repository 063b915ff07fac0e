/*
 * Reads RTF in one pass into paragraphs of formatted runs. The parser takes one token at a time:
 * braces save and restore the group state, control words look up a rule that changes that state or
 * emits text, and plain bytes gather in a buffer. The buffer is decoded with the code page and
 * format in force, so it has to be flushed before either changes. Body and footnotes are collected
 * as two separate stories and joined at the end. Damaged or truncated input still yields a
 * document; only a missing RTF signature gives none.
 */
#include "documents/RtfReader.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <QString>

#include "platform/CodePage.h"
#include "documents/RtfControlWords.h"

namespace {

// Word nests a few dozen groups at most; deeper groups are skipped whole so a hostile
// document cannot make the state stack grow without bound.
constexpr size_t kMaxDepth = 512;
// The RTF grammar caps control words at 32 letters and parameters at a 16-bit range;
// longer ones are read to their end and clamped.
constexpr size_t kMaxWordLength = 32;
// Ten digits fit easily in a long long, so the sum cannot overflow before it is clamped to int:
// 9999999999 becomes 2147483647.
constexpr size_t kMaxParamDigits = 10;
// \ucN tells how many fallback characters follow each \uN; real files use 1 or 2.
constexpr int kMaxUnicodeSkip = 16;
// U+FFFD in UTF-8, put where a surrogate has no partner or a number is no character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// U+2028 in UTF-8. The rule for \line inserts this character inside a paragraph, and PlainText
// looks for it to write a line break, so the two must agree.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";

// Where the bytes of the current group go. It is part of the group state, so nested groups inherit
// it and the closing brace brings the former one back.
enum class Destination { Text, Skip, FontTable, ColourTable };

// What an opening brace saves and a closing brace restores. Anything that must outlive its group,
// such as the font and colour tables or the document's code page, belongs in Parser instead.
struct GroupState {
    Destination destination = Destination::Text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;
    bool capitals = false;
    bool smallCapitals = false;
    RtfVerticalPosition position = RtfVerticalPosition::Normal;
    // Zero stands for no size given; the two indexes below use -1 in the same way, since 0 is a
    // valid font or colour number.
    int halfPoints = 0;
    int colourIndex = -1;
    int fontIndex = -1;
    int unicodeSkip = 1;
    RtfAlignment alignment = RtfAlignment::Left;
    bool inFootnote = false;  // text goes to the footnotes, not the body

    // Leaves destination, fallback count, alignment and footnote flag alone, because \plain resets
    // characters and must not move the text elsewhere.
    void ResetCharacterFormat() {
        bold = italic = underline = strike = hidden = capitals = smallCapitals = false;
        position = RtfVerticalPosition::Normal;
        halfPoints = 0;
        colourIndex = -1;
        fontIndex = -1;
    }
};

// Encodes one code point as UTF-8. U+2014, for example, takes the three-byte branch and becomes E2
// 80 94. Surrogate values and numbers above 0x10FFFF have no valid encoding and become the
// replacement character.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.append(kReplacement);
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Drops spaces and tabs at both ends. A string of nothing but blanks is emptied by the first
// erase, and the second then has an empty range.
std::string Trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Full Unicode upper case ("ß" becomes "SS"), as text in capitals shows it.
std::string UpperCase(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .toUpper()
        .toStdString();
}

// Paragraphs written so far and the one being written: the body and the footnotes are two.
struct Story {
    std::vector<RtfParagraph> paragraphs;
    // Not yet in the list: EndParagraph moves it there, so text still held here must be closed
    // before the story is handed out.
    RtfParagraph current;
};

// The name is already UTF-8. The code page may also be the negative symbol value, which FlushText
// handles apart.
struct FontEntry {
    std::string name;
    int codePage = 0;  // 0: the document's
};

// Holds a view of the input, which must outlive it, and serves one document: Run moves the results
// out. Methods that emit text choose the story and format from state_, so the order of flushing
// and state changes matters throughout.
class Parser {
  public:
    explicit Parser(std::string_view in) : in_(in) {}

    RtfDocument Run() {
        while (pos_ < in_.size() && !finished_) Step();
        // Text cut off without a closing brace is still in the buffer here.
        FlushText();
        if (state_.inFootnote) {  // a document cut inside a footnote
            EndFootnote();
            // Current() follows this flag. Left set, it would send the closing of the last body
            // paragraph to the footnotes, and the body text gathered so far would be lost.
            state_.inFootnote = false;
        }
        // A text that ends with \par has nothing left over, so no empty paragraph is added after
        // it.
        if (!body_.current.runs.empty()) EndParagraph();
        // Footnotes are read after the text, as at the foot of a page.
        RtfDocument document;
        document.paragraphs = std::move(body_.paragraphs);
        for (RtfParagraph& note : notes_.paragraphs) document.paragraphs.push_back(std::move(note));
        return document;
    }

  private:
    // One token: a brace, a control word or symbol, or a stretch of text.
    void Step() {
        const char c = in_[pos_];
        // Inside a group that is too deep nothing is interpreted; braces are counted until the
        // group that went too deep has closed.
        if (overflowDepth_ > 0) {
            SkipOverflowToken(c);
            return;
        }
        switch (c) {
            case '{':
                ++pos_;
                OpenGroup();
                return;
            case '}':
                ++pos_;
                CloseGroup();
                return;
            case '\\':
                ++pos_;
                ControlToken();
                return;
            // Bare line breaks in the source are layout of the file, not text. The buffer is not
            // flushed, so a word split over two source lines stays whole.
            case '\r':
            case '\n':
                ++pos_;
                return;
            default:
                TextBytes();
        }
    }

    void SkipOverflowToken(char c) {
        ++pos_;
        if (c == '{') {
            ++overflowDepth_;
        } else if (c == '}') {
            // At zero the group that was not pushed has ended. State and stack are as they were
            // before it, and normal reading goes on.
            --overflowDepth_;
        } else if (c == '\\' && pos_ < in_.size()) {
            ++pos_;  // an escaped brace does not count
        }
    }

    void OpenGroup() {
        FlushText();
        unicodeSkipLeft_ = 0;
        pendingOptional_ = false;
        // Nothing is pushed for this group, so its closing brace must not reach CloseGroup, which
        // would pop the parent's state. The overflow counter swallows it.
        if (stack_.size() >= kMaxDepth) {
            overflowDepth_ = 1;
            return;
        }
        stack_.push_back(state_);
    }

    void CloseGroup() {
        // Must come before the state is restored, or the group's last text would take the format,
        // font and story of its parent.
        FlushText();
        unicodeSkipLeft_ = 0;
        pendingOptional_ = false;
        // Takes a last font whose name lacks the closing semicolon. After a normal entry the name
        // is empty and the call changes nothing.
        if (state_.destination == Destination::FontTable) CommitFont();
        // True only for the group that began the footnote. In "{\footnote {\b a} b}" the bold
        // group's parent is also in the footnote, so its end does not close the note.
        if (state_.inFootnote && (stack_.empty() || !stack_.back().inFootnote)) EndFootnote();
        if (stack_.empty()) {
            finished_ = true;  // the document's outer group ended
            return;
        }
        state_ = stack_.back();
        stack_.pop_back();
        // The outermost group has ended, so whatever follows it in the input is not read.
        if (stack_.empty()) finished_ = true;
    }

    void TextBytes() {
        // A stretch of ordinary characters up to the next token that means more.
        size_t end = pos_;
        while (end < in_.size()) {
            const char c = in_[end];
            if (c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n') break;
            ++end;
        }
        std::string_view text = in_.substr(pos_, end - pos_);
        pos_ = end;
        if (unicodeSkipLeft_ > 0) {
            const size_t skipped = std::min(text.size(), static_cast<size_t>(unicodeSkipLeft_));
            unicodeSkipLeft_ -= static_cast<int>(skipped);
            text.remove_prefix(skipped);
        }
        AcceptBytes(text);
    }

    void AcceptBytes(std::string_view bytes) {
        if (bytes.empty()) return;
        switch (state_.destination) {
            case Destination::Text:
                // Bytes are only gathered, not decoded, so a two-byte character written as two
                // \'hh tokens is converted as one.
                if (!state_.hidden) pendingBytes_.append(bytes);
                return;
            case Destination::FontTable:
                for (char c : bytes) {
                    // The semicolon ends a font entry, and likewise a colour entry below. Colour
                    // values come from control words, so other characters of that table are
                    // ignored.
                    if (c == ';') {
                        CommitFont();
                    } else {
                        fontName_.push_back(c);
                    }
                }
                return;
            case Destination::ColourTable:
                for (char c : bytes) {
                    if (c == ';') CommitColour();
                }
                return;
            case Destination::Skip:
                return;
        }
    }

    void ControlToken() {
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        if (IsLetter(c)) {
            ControlWord();
            return;
        }
        ++pos_;
        if (c == '\'') {
            HexByte();
            return;
        }
        // A control symbol counts as one fallback character. \'hh is left to HexByte, which checks
        // the count itself once it has read the digits.
        if (ConsumeUnicodeSkip()) return;
        switch (c) {
            case '*':
                // Holds until the next control word that is acted on, which takes and clears it,
                // or until a brace.
                pendingOptional_ = true;
                return;
            case '\\':
            case '{':
            case '}':
                AcceptBytes(std::string_view(&in_[pos_ - 1], 1));
                return;
            // A backslash before a line break means the same as \par. With CR LF the CR ends the
            // paragraph and Step then passes over the LF, so one break results.
            case '\r':
            case '\n':
                Paragraph();
                return;
            // U+00A0, the no-break space; the next case gives U+2011, the no-break hyphen. Both
            // are already UTF-8 and so bypass the code page conversion.
            case '~':
                AppendUtf8("\xC2\xA0");
                return;
            case '_':
                AppendUtf8("\xE2\x80\x91");
                return;
            case '\t':
                AppendUtf8("\t");
                return;
            default:
                return;  // \- optional hyphen, \: index entry, \| formula: nothing to show
        }
    }

    // True when the token is a fallback character of a preceding \uN and must be dropped.
    bool ConsumeUnicodeSkip() {
        if (unicodeSkipLeft_ <= 0) return false;
        --unicodeSkipLeft_;
        return true;
    }

    void HexByte() {
        int value = -1;
        // Without two hex digits the position stays put, and what follows is read as ordinary
        // input.
        if (pos_ + 1 < in_.size()) {
            const int high = HexValue(in_[pos_]);
            const int low = HexValue(in_[pos_ + 1]);
            if (high >= 0 && low >= 0) {
                value = high * 16 + low;
                pos_ += 2;
            }
        }
        // A malformed byte returns before the fallback count is touched, so it does not use up a
        // character.
        if (value < 0 || ConsumeUnicodeSkip()) return;
        const char byte = static_cast<char>(value);
        AcceptBytes(std::string_view(&byte, 1));
    }

    void ControlWord() {
        const size_t start = pos_;
        while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
        const std::string_view word = in_.substr(start, pos_ - start);

        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        // The hyphen belongs to the word only when a digit follows; otherwise it is text and stays
        // in the input.
        if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        size_t digits = 0;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) {
            // Further digits are passed over but not added, so they do not turn up as text.
            if (digits++ < kMaxParamDigits) param = param * 10 + (in_[pos_] - '0');
            hasParam = true;
            ++pos_;
        }
        if (negative) param = -param;
        param = std::clamp<long long>(param, INT_MIN, INT_MAX);
        // One space ends the word and is part of it. A second space is text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;

        // Comes before the fallback check because the data has to be jumped even when the word is
        // itself a fallback character. Its bytes may include braces and backslashes, which would
        // otherwise be read as tokens.
        if (word == "bin") {
            // The data follows the word; never trust its length beyond what is there.
            const auto length = static_cast<size_t>(std::max<long long>(param, 0));
            pos_ += std::min(length, in_.size() - pos_);
            ConsumeUnicodeSkip();
            return;
        }
        // A whole control word, parameter included, counts as one fallback character and has no
        // effect.
        if (ConsumeUnicodeSkip()) return;
        // The rule may change format, font, code page or destination, so text before the word is
        // turned into a run first.
        FlushText();

        const WordRule* rule = word.size() <= kMaxWordLength ? FindRule(word) : nullptr;
        const bool optional = std::exchange(pendingOptional_, false);
        // A word without a rule is merely ignored when no "\*" stands before it, and its group's
        // text is still shown. With "\*" that text is dropped up to the closing brace.
        if (optional && (rule == nullptr || !rule->readWhenOptional)) {
            // An optional destination we have no use for: skip the whole group.
            state_.destination = Destination::Skip;
            return;
        }
        if (rule != nullptr) rule->apply(*this, Word{hasParam, static_cast<int>(param)});
    }

    // A control word's parameter as the document gave it.
    struct Word {
        bool hasParam = false;
        // Zero when none was given, so a rule that must tell "\b" from "\b0" has to look at
        // hasParam, as On does.
        int param = 0;
        // A toggle: "\b" and "\b1" switch on, "\b0" off.
        bool On() const { return !hasParam || param != 0; }
    };

    // What a control word does; every word without a rule is ignored.
    struct WordRule {
        // A plain function pointer: the templates below make one static function per flag,
        // character or method, and lambdas without captures convert to it.
        void (*apply)(Parser&, Word);
        bool readWhenOptional = false;  // acted on even after "\*"
    };

    template <bool GroupState::*flag>
    static void SetFlag(Parser& p, Word w) {
        p.state_.*flag = w.On();
    }
    template <char32_t character>
    static void Insert(Parser& p, Word) {
        std::string utf8;
        AppendCodePoint(utf8, character);
        p.AppendUtf8(utf8);
    }
    template <RtfAlignment alignment>
    static void Align(Parser& p, Word) {
        p.state_.alignment = alignment;
    }
    template <RtfVerticalPosition position>
    static void Place(Parser& p, Word) {
        p.state_.position = position;
    }
    template <int codePage>
    static void DocumentCodePage(Parser& p, Word) {
        // Kept in the parser, not the group state, so it stays in force after the group closes.
        p.documentCodePage_ = codePage;
    }
    template <int Parser::*component>
    static void ColourComponent(Parser& p, Word w) {
        // Any value given, even 0, lifts the component above -1, which is how CommitColour tells
        // black from the automatic colour.
        p.*component = std::clamp(w.param, 0, 255);
    }
    template <Destination destination>
    static void Enter(Parser& p, Word) {
        p.state_.destination = destination;
    }
    template <void (Parser::*action)()>
    static void Call(Parser& p, Word) {
        (p.*action)();
    }
    template <void (Parser::*action)(int)>
    static void CallWith(Parser& p, Word w) {
        (p.*action)(w.param);
    }

    static const WordRule* FindRule(std::string_view word) {
        // Built once, at the first look-up. The keys are views of string literals and of the
        // static word lists, so they stay valid.
        static const std::unordered_map<std::string_view, WordRule> rules = [] {
            std::unordered_map<std::string_view, WordRule> table = {
                // destinations
                {"fonttbl", {Enter<Destination::FontTable>}},
                {"colortbl", {Call<&Parser::BeginColourTable>}},
                {"upr", {Enter<Destination::Skip>}},
                {"ud", {Call<&Parser::ReadUnicodePair>, true}},
                {"footnote", {Call<&Parser::BeginFootnote>, true}},
                {"chftn", {Call<&Parser::FootnoteMark>}},
                // document
                {"ansi", {DocumentCodePage<1252>}},
                {"mac", {DocumentCodePage<10000>}},
                {"pc", {DocumentCodePage<437>}},
                {"pca", {DocumentCodePage<850>}},
                {"ansicpg", {CallWith<&Parser::AnsiCodePage>}},
                {"deff", {[](Parser& p, Word w) { p.defaultFont_ = w.param; }}},
                {"uc", {CallWith<&Parser::UnicodeSkip>}},
                {"u", {CallWith<&Parser::UnicodeChar>}},
                // font and colour tables
                {"f", {CallWith<&Parser::FontWord>}},
                {"fcharset", {CallWith<&Parser::FontCharset>}},
                {"cpg", {CallWith<&Parser::FontCodePage>}},
                {"red", {ColourComponent<&Parser::red_>}},
                {"green", {ColourComponent<&Parser::green_>}},
                {"blue", {ColourComponent<&Parser::blue_>}},
                // character format
                {"b", {SetFlag<&GroupState::bold>}},
                {"i", {SetFlag<&GroupState::italic>}},
                {"ulnone", {[](Parser& p, Word) { p.state_.underline = false; }}},
                {"strike", {SetFlag<&GroupState::strike>}},
                {"striked", {SetFlag<&GroupState::strike>}},
                {"v", {SetFlag<&GroupState::hidden>}},
                {"caps", {SetFlag<&GroupState::capitals>}},
                {"scaps", {SetFlag<&GroupState::smallCapitals>}},
                {"super", {Place<RtfVerticalPosition::Superscript>}},
                {"sub", {Place<RtfVerticalPosition::Subscript>}},
                {"nosupersub", {Place<RtfVerticalPosition::Normal>}},
                {"plain", {[](Parser& p, Word) { p.state_.ResetCharacterFormat(); }}},
                {"fs",
                 {[](Parser& p, Word w) { p.state_.halfPoints = std::clamp(w.param, 0, 3276); }}},
                {"cf", {[](Parser& p, Word w) { p.state_.colourIndex = w.param; }}},
                // paragraphs and tables
                {"par", {Call<&Parser::Paragraph>}},
                {"sect", {Call<&Parser::Paragraph>}},
                {"page", {Call<&Parser::Paragraph>}},
                {"line", {Insert<0x2028>}},
                {"tab", {Insert<'\t'>}},
                {"pard", {Align<RtfAlignment::Left>}},
                {"ql", {Align<RtfAlignment::Left>}},
                {"qc", {Align<RtfAlignment::Centre>}},
                {"qr", {Align<RtfAlignment::Right>}},
                {"qj", {Align<RtfAlignment::Justify>}},
                {"cell", {Insert<'\t'>}},
                {"nestcell", {Insert<'\t'>}},
                {"row", {Call<&Parser::EndRow>}},
                {"nestrow", {Call<&Parser::EndRow>}},
                // special characters
                {"emdash", {Insert<0x2014>}},
                {"endash", {Insert<0x2013>}},
                {"bullet", {Insert<0x2022>}},
                {"lquote", {Insert<0x2018>}},
                {"rquote", {Insert<0x2019>}},
                {"ldblquote", {Insert<0x201C>}},
                {"rdblquote", {Insert<0x201D>}},
                {"emspace", {Insert<0x2003>}},
                {"enspace", {Insert<0x2002>}},
                {"qmspace", {Insert<0x2005>}},
            };
            // emplace does not replace an existing entry, so a word that has its own rule above
            // keeps it even if it is also in one of the lists.
            for (const std::string_view word : RtfUnderlineWords())
                table.emplace(word, WordRule{SetFlag<&GroupState::underline>});
            for (const std::string_view word : RtfSkippedDestinations())
                table.emplace(word, WordRule{Enter<Destination::Skip>});
            return table;
        }();
        const auto found = rules.find(word);
        return found == rules.end() ? nullptr : &found->second;
    }

    void BeginColourTable() {
        state_.destination = Destination::ColourTable;
        // A later colour table replaces the earlier one, as indexes count from the start of a
        // table. Runs already made hold the colour itself and do not change.
        colours_.clear();
        red_ = green_ = blue_ = -1;
    }

    // \ud: the Unicode half of a \upr pair is read after all.
    void ReadUnicodePair() {
        if (state_.destination == Destination::Skip) state_.destination = Destination::Text;
    }

    void AnsiCodePage(int codePage) {
        // Zero or a negative number keeps the page set before, for example by \ansi.
        if (codePage > 0) documentCodePage_ = codePage;
    }

    void UnicodeSkip(int count) { state_.unicodeSkip = std::clamp(count, 0, kMaxUnicodeSkip); }

    void FontCharset(int charset) {
        if (state_.destination == Destination::FontTable)
            fontCodePage_ = CodePageOfRtfCharset(charset);
    }

    void FontCodePage(int codePage) {
        // Sets the same field as \fcharset, so the later of the two decides for this font.
        if (state_.destination == Destination::FontTable && codePage > 0) fontCodePage_ = codePage;
    }

    // \fN: a font's number inside the font table, elsewhere the font of the text that follows.
    void FontWord(int number) {
        if (state_.destination == Destination::FontTable) {
            // Closes a previous font that lacked its semicolon: "\f0 Arial\f1 Courier;" still
            // yields two entries.
            CommitFont();
            fontNumber_ = number;
            fontCodePage_ = 0;
        } else {
            state_.fontIndex = number;
        }
    }

    void UnicodeChar(int param) {
        // RTF writes the unit as a signed 16-bit number, so values from 0x8000 up appear negative:
        // -10179 becomes 55357, which is 0xD83D.
        uint32_t unit = static_cast<uint32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
        if (param > 0xFFFF) unit = 0xFFFD;
        std::string utf8;
        if (unit == 0) {
            // Nothing to show, but the fallback characters still follow.
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (highSurrogate_ != 0) utf8.append(kReplacement);
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate_ != 0) {
                AppendCodePoint(utf8,
                                0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            } else {
                utf8.append(kReplacement);
            }
            // Must be cleared before the text is appended, or AppendRun would take the half just
            // used for one without a partner.
            highSurrogate_ = 0;
        } else {
            AppendCodePoint(utf8, unit);
        }
        if (!utf8.empty()) AppendUtf8(utf8);
        unicodeSkipLeft_ = state_.unicodeSkip;
    }

    void CommitFont() {
        const std::string name = Trimmed(std::move(fontName_));
        // Gives the moved-from string a defined, empty content for the next name.
        fontName_.clear();
        // The first entry for a number wins, and an entry without a number or a name is not
        // stored.
        if (fontNumber_ >= 0 && !name.empty() && !fonts_.contains(fontNumber_)) {
            FontEntry entry{std::string(), fontCodePage_};
            // The name is written in the font's own character set. A symbol font has a negative
            // page, so its name is read with the document's.
            converter_.AppendUtf8(entry.name, name,
                                  fontCodePage_ > 0 ? fontCodePage_ : documentCodePage_);
            fonts_.emplace(fontNumber_, std::move(entry));
        }
        // With an empty name the number and page stay, because the name may still follow: a nested
        // group can close between \f0 and the name.
        if (!name.empty()) {
            fontNumber_ = -1;
            fontCodePage_ = 0;
        }
    }

    void CommitColour() {
        if (red_ < 0 && green_ < 0 && blue_ < 0) {
            colours_.push_back(std::nullopt);  // "auto": the default text colour
        } else {
            // Packed as 0xRRGGBB, a missing component counting as 0: red 255 and green 128 alone
            // give 0xFF8000.
            colours_.push_back((std::max(red_, 0) << 16) | (std::max(green_, 0) << 8) |
                               std::max(blue_, 0));
        }
        red_ = green_ = blue_ = -1;
    }

    int CurrentCodePage() const {
        // Text without \f uses the font named by \deff. If that is missing too, the look-up for -1
        // finds nothing, as stored numbers are never negative.
        const auto font = fonts_.find(state_.fontIndex >= 0 ? state_.fontIndex : defaultFont_);
        if (font != fonts_.end() && font->second.codePage != 0) return font->second.codePage;
        return documentCodePage_;
    }

    RtfCharFormat CurrentFormat() const {
        // Hidden and capitals have no place in the format: hidden text is dropped before it gets
        // here, and AppendRun changes the letters of text in capitals.
        RtfCharFormat format;
        format.bold = state_.bold;
        format.italic = state_.italic;
        format.underline = state_.underline;
        format.strike = state_.strike;
        format.smallCapitals = state_.smallCapitals;
        format.position = state_.position;
        format.halfPoints = state_.halfPoints;
        // An index outside the table leaves the colour at its initial value. Format and font name
        // are copied into the run, so later table changes do not reach it.
        if (state_.colourIndex >= 0 && static_cast<size_t>(state_.colourIndex) < colours_.size())
            format.colour = colours_[static_cast<size_t>(state_.colourIndex)];
        const auto font = fonts_.find(state_.fontIndex >= 0 ? state_.fontIndex : defaultFont_);
        if (font != fonts_.end()) format.fontName = font->second.name;
        return format;
    }

    // Converts the bytes gathered since the last token into a run of the current format.
    void FlushText() {
        if (pendingBytes_.empty()) return;
        std::string utf8;
        // Taken from the state at this moment, which is why callers flush before they change it.
        const int codePage = CurrentCodePage();
        if (codePage == kRtfSymbolCodePage) {
            for (char c : pendingBytes_) {
                // Bullets of lists are the symbol font's 0xB7; its other glyphs are rare
                // in release notes and read as the ANSI page.
                if (static_cast<unsigned char>(c) == 0xB7) {
                    utf8.append("\xE2\x80\xA2");
                } else {
                    converter_.AppendUtf8(utf8, std::string_view(&c, 1), kAnsiCodePage);
                }
            }
        } else {
            // The gathered bytes are converted in one call, so multi-byte characters stay
            // together.
            converter_.AppendUtf8(utf8, pendingBytes_, codePage);
        }
        pendingBytes_.clear();
        AppendRun(utf8);
    }

    void AppendUtf8(std::string_view utf8) {
        if (state_.destination != Destination::Text || state_.hidden) return;
        // Gathered bytes come earlier in the document and must be written before this text.
        FlushText();
        AppendRun(utf8);
    }

    void AppendRun(std::string_view utf8) {
        if (highSurrogate_ != 0) {
            // Cleared before the nested call, which would otherwise find it set again and never
            // end. The replacement stands where the incomplete pair was.
            highSurrogate_ = 0;
            AppendRun(kReplacement);
        }
        RtfCharFormat format = CurrentFormat();
        const std::string text = state_.capitals ? UpperCase(utf8) : std::string(utf8);
        auto& runs = Current().current.runs;
        // Text is flushed at each control word acted on, so without this merging an ignored word
        // would split a run in two.
        if (!runs.empty() && runs.back().format == format) {
            runs.back().text.append(text);
        } else {
            runs.push_back(RtfRun{text, std::move(format)});
        }
    }

    // Looks at the group state at the time of the call, so a reference must be fetched again after
    // the footnote flag changes.
    Story& Current() { return state_.inFootnote ? notes_ : body_; }

    // \footnote: the group's text is a footnote, shown after the body. A footnote inside a
    // footnote stays part of it.
    void BeginFootnote() {
        // Within a footnote the flag is already set, so a nested one adds its text to the note
        // around it and keeps that note's number.
        if (state_.destination != Destination::Text || state_.inFootnote) return;
        state_.inFootnote = true;
        // A footnote is a story of its own: it starts plain, whatever the mark's format.
        state_.ResetCharacterFormat();
        state_.alignment = RtfAlignment::Left;
        // Takes the number of the mark last shown in the text and clears it, so a later footnote
        // without a mark does not get the same number.
        noteNumber_ = std::exchange(pendingNoteNumber_, std::nullopt);
        noteMarkShown_ = false;
        // The paragraph count now is the index of the first paragraph this note will add;
        // EndFootnote puts a missing number there.
        noteFirstParagraph_ = notes_.paragraphs.size();
    }

    void EndFootnote() {
        FlushText();
        // Needs the footnote flag still set, since EndParagraph picks the story by it. A note that
        // ended with \par has no open paragraph left.
        if (!notes_.current.runs.empty()) EndParagraph();
        // A footnote whose text does not repeat its automatic mark gets it in front, so the
        // reader can tell which note is which.
        if (noteMarkShown_ || !noteNumber_) return;
        // An empty footnote still gets a paragraph, so its number has somewhere to go.
        if (noteFirstParagraph_ == notes_.paragraphs.size()) notes_.paragraphs.emplace_back();
        auto& runs = notes_.paragraphs[noteFirstParagraph_].runs;
        // A note numbered 3 with the text "See below" thus reads "3 See below", the number in
        // plain format.
        runs.insert(runs.begin(), RtfRun{std::to_string(*noteNumber_) + " ", RtfCharFormat{}});
    }

    // \chftn: the automatic footnote number, in the text and again in the footnote.
    void FootnoteMark() {
        if (state_.destination != Destination::Text) return;
        if (state_.inFootnote) {
            // A footnote whose mark was not in the text before it takes the next number itself.
            if (!noteNumber_) noteNumber_ = ++noteCount_;
            noteMarkShown_ = true;
            AppendUtf8(std::to_string(*noteNumber_));
        } else {
            // The number waits here for the \footnote group that follows. For
            // "\chftn{\footnote\chftn Text}" the body shows 1, the note takes over 1 and shows it
            // again.
            pendingNoteNumber_ = ++noteCount_;
            AppendUtf8(std::to_string(*pendingNoteNumber_));
        }
    }

    void Paragraph() {
        if (state_.destination != Destination::Text) return;
        // Needed for a backslash before a line break, which comes here without passing through
        // ControlWord; otherwise the text would slip into the next paragraph.
        FlushText();
        EndParagraph();
    }

    void EndParagraph() {
        Story& story = Current();
        // The alignment in force at the end holds for the whole paragraph. It stays in the state,
        // so the next paragraph has it too until \pard or another alignment word.
        story.current.alignment = state_.alignment;
        story.paragraphs.push_back(std::move(story.current));
        // Starts the next paragraph from fresh values, as the old one has been moved from.
        story.current = RtfParagraph();
    }

    void EndRow() {
        if (state_.destination != Destination::Text) return;
        FlushText();
        // Cells end in a tab; the row's last one needs none.
        auto& runs = Current().current.runs;
        // "a\cell b\cell\row" has gathered two tabs, one after each letter; the last is removed
        // and the paragraph holds "a", a tab and "b". An empty last cell loses just its own tab.
        if (!runs.empty() && !runs.back().text.empty() && runs.back().text.back() == '\t') {
            runs.back().text.pop_back();
            // A tab in a format of its own would leave an empty run behind.
            if (runs.back().text.empty()) runs.pop_back();
        }
        EndParagraph();
    }

    std::string_view in_;
    size_t pos_ = 0;
    bool finished_ = false;
    // Zero while reading normally, else the number of open groups being skipped.
    size_t overflowDepth_ = 0;
    std::vector<GroupState> stack_;
    // The open group's state; the stack holds those of the groups around it.
    GroupState state_;
    bool pendingOptional_ = false;
    int unicodeSkipLeft_ = 0;
    // First half of a surrogate pair that waits for its second, 0 for none.
    uint32_t highSurrogate_ = 0;

    int documentCodePage_ = kAnsiCodePage;
    int defaultFont_ = -1;
    std::map<int, FontEntry> fonts_;
    int fontNumber_ = -1;
    int fontCodePage_ = 0;
    std::string fontName_;
    std::vector<std::optional<uint32_t>> colours_;
    // Components of the colour being read, -1 until given.
    int red_ = -1, green_ = -1, blue_ = -1;

    // Bytes as the document has them, not yet decoded. They share one group state, because each
    // change to it is preceded by a flush.
    std::string pendingBytes_;
    CodePageConverter converter_;
    Story body_;
    Story notes_;

    int noteCount_ = 0;                     // automatic footnote numbers given so far
    std::optional<int> pendingNoteNumber_;  // the text's latest mark, for the next footnote
    std::optional<int> noteNumber_;         // the number of the footnote being read
    bool noteMarkShown_ = false;            // that footnote has shown its mark
    size_t noteFirstParagraph_ = 0;         // its first paragraph in notes_
};

}  // namespace

std::string RtfDocument::PlainText() const {
    std::string out;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        // A break goes between paragraphs, so the text has none after the last, and an empty
        // paragraph shows as an empty line.
        if (i > 0) out.push_back('\n');
        for (const RtfRun& run : paragraphs[i].runs) {
            size_t from = 0;
            // Each line separator within a run becomes a line break: "a", U+2028, "b" gives two
            // lines. The search resumes after the separator's three bytes.
            for (size_t at; (at = run.text.find(kLineSeparator, from)) != std::string::npos;) {
                out.append(run.text, from, at - from).push_back('\n');
                from = at + kLineSeparator.size();
            }
            // The rest after the last separator, or the whole run when it has none.
            out.append(run.text, from, std::string::npos);
        }
    }
    return out;
}

// The signature must be the very first bytes; a leading blank or byte order mark makes the answer
// false.
bool LooksLikeRtf(std::string_view body) { return body.starts_with("{\\rtf"); }

std::optional<RtfDocument> ReadRtf(std::string_view body) {
    // The test also ensures that the first token opens a group, which the parser's end condition
    // relies on: reading stops when that group closes.
    if (!LooksLikeRtf(body)) return std::nullopt;
    return Parser(body).Run();
}
