/*
 * Turns RTF names and numbers into what the parser acts on: two fixed word lists and one mapping
 * from font character sets to code pages. The reader copies both lists into its rule table, giving
 * the words of a list one shared rule, and asks for the mapping while it reads the font table.
 * Nothing here keeps state.
 */
#include "documents/RtfControlWords.h"

namespace {

constexpr std::string_view kUnderlineWords[] = {
    "ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
    "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
    "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave"};

// Adding a word here drops its whole group, nested groups included, because the skip state is
// inherited.
constexpr std::string_view kSkippedDestinations[] = {
    "stylesheet",   "info",          "pict",      "themedata",  "colorschememapping",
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
    "nonesttables"};

}  // namespace

// The span views a static array of literals, so callers may keep the views.
std::span<const std::string_view> RtfUnderlineWords() { return kUnderlineWords; }

std::span<const std::string_view> RtfSkippedDestinations() { return kSkippedDestinations; }

int CodePageOfRtfCharset(int charset) {
    // For example 204 gives 1251, while 0, like other unlisted numbers, gives 0.
    switch (charset) {
        case 2:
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
