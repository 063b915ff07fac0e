/*
 * Turns the name of an RTF control word into the meaning the reader acts on, and a font's
 * character set number into a code page. Names are resolved through a hash table that is built at
 * the first lookup and then only read. Character sets go through a plain switch and share no state
 * with the table. Both functions answer every input: a name or number without an entry gets a
 * fallback value instead of an error.
 */
#include "platform/RtfControlWords.h"

#include <unordered_map>

namespace {

// The keys are views, not copies, so the text behind each one must outlive the table. String
// literals do; a key made from a temporary std::string would be left dangling.
const std::unordered_map<std::string_view, RtfWord>& WordTable() {
    // A function-local static is initialised once, even when several threads make the first call
    // together. After that the table is const, so lookups need no lock.
    static const std::unordered_map<std::string_view, RtfWord> table = [] {
        // Several names may share one meaning where they are treated alike: "sect" and "page" both
        // give Par, just as "par" does, and "nestcell" gives Cell. A caller that sees only the
        // RtfWord can therefore not tell a page break from the end of a paragraph.
        std::unordered_map<std::string_view, RtfWord> t = {
            {"fonttbl", RtfWord::FontTable},
            {"colortbl", RtfWord::ColourTable},
            {"upr", RtfWord::UnicodeAlternative},
            {"ud", RtfWord::UnicodePair},
            {"footnote", RtfWord::Footnote},
            {"ansi", RtfWord::Ansi},
            {"mac", RtfWord::Mac},
            {"pc", RtfWord::Pc},
            {"pca", RtfWord::Pca},
            {"ansicpg", RtfWord::AnsiCodePage},
            {"deff", RtfWord::DefaultFont},
            {"uc", RtfWord::UnicodeSkip},
            {"u", RtfWord::Unicode},
            {"bin", RtfWord::Binary},
            {"f", RtfWord::Font},
            {"fcharset", RtfWord::FontCharset},
            {"cpg", RtfWord::FontCodePage},
            {"red", RtfWord::Red},
            {"green", RtfWord::Green},
            {"blue", RtfWord::Blue},
            {"b", RtfWord::Bold},
            {"i", RtfWord::Italic},
            {"ulnone", RtfWord::UnderlineNone},
            {"strike", RtfWord::Strike},
            {"striked", RtfWord::Strike},
            {"v", RtfWord::Hidden},
            {"caps", RtfWord::Capitals},
            {"scaps", RtfWord::SmallCapitals},
            {"super", RtfWord::Superscript},
            {"sub", RtfWord::Subscript},
            {"nosupersub", RtfWord::NoSuperSub},
            {"plain", RtfWord::Plain},
            {"fs", RtfWord::FontSize},
            {"cf", RtfWord::Colour},
            {"par", RtfWord::Par},
            {"sect", RtfWord::Par},
            {"page", RtfWord::Par},
            {"line", RtfWord::Line},
            {"tab", RtfWord::Tab},
            {"pard", RtfWord::Pard},
            {"ql", RtfWord::AlignLeft},
            {"qc", RtfWord::AlignCentre},
            {"qr", RtfWord::AlignRight},
            {"qj", RtfWord::AlignJustify},
            {"cell", RtfWord::Cell},
            {"nestcell", RtfWord::Cell},
            {"row", RtfWord::Row},
            {"nestrow", RtfWord::Row},
            {"chftn", RtfWord::FootnoteMark},
            {"emdash", RtfWord::EmDash},
            {"endash", RtfWord::EnDash},
            {"bullet", RtfWord::Bullet},
            {"lquote", RtfWord::LeftQuote},
            {"rquote", RtfWord::RightQuote},
            {"ldblquote", RtfWord::LeftDoubleQuote},
            {"rdblquote", RtfWord::RightDoubleQuote},
            {"emspace", RtfWord::EmSpace},
            {"enspace", RtfWord::EnSpace},
            {"qmspace", RtfWord::QuarterSpace},
        };
        // Every kind of underline shows as an underline.
        for (std::string_view u : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                                   "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd",
                                   "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"}) {
            // emplace leaves an existing key as it is, so a name also listed above would keep the
            // meaning given there. "ulnone" is not in this list, because it switches underlining
            // off.
            t.emplace(u, RtfWord::Underline);
        }
        // Destinations whose content a reader of the document does not see; \nonesttables
        // holds the text of nested tables again, for readers that cannot show them.
        for (std::string_view d :
             {"stylesheet",   "info",          "pict",      "themedata",  "colorschememapping",
              "latentstyles", "datastore",     "fldinst",   "listtable",  "listoverridetable",
              "rsidtbl",      "revtbl",        "generator", "xmlnstbl",   "mmathPr",
              "object",       "objdata",       "header",    "headerl",    "headerr",
              "headerf",      "footer",        "footerl",   "footerr",    "footerf",
              "filetbl",      "nonshppict",    "sp",        "sn",         "sv",
              "bkmkstart",    "bkmkend",       "xe",        "tc",         "formfield",
              "docvar",       "userprops",     "template",  "pgdsctbl",   "listpicture",
              "protusertbl",  "wgrffmtfilter", "pnseclvl",  "pn",         "falt",
              "panose",       "fldtype",       "shpinst",   "background", "defchp",
              "defpap",       "blipuid",       "ftnsep",    "ftnsepc",    "aftnsep",
              "aftnsepc",     "atnid",         "atnauthor", "annotation", "listtextalt",
              "nonesttables"}) {
            // These get a value of their own rather than being left out: a missing name comes back
            // as Unknown, and the caller could not tell a group to drop from a word to ignore.
            t.emplace(d, RtfWord::SkipDestination);
        }
        return t;
    }();
    return table;
}

}  // namespace

// The whole name must match, including case, without the backslash or the number that follows:
// "fs" is found, while "fs24" and "FS" give Unknown, as does an empty name.
RtfWord LookUpRtfWord(std::string_view name) {
    const auto& table = WordTable();
    const auto found = table.find(name);
    return found == table.end() ? RtfWord::Unknown : found->second;
}

int CodePageOfRtfCharset(int charset) {
    switch (charset) {
        case 2:
            // Negative, so it cannot collide with a real code page or with the 0 of the default
            // case. Callers have to test for it before using the result for a conversion.
            return kRtfSymbolCodePage;
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 254:
            return 437;
        case 255:
            return 850;
        default:
            return 0;  // the document's code page
    }
}
