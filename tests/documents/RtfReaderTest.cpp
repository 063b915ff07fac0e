#include "documents/RtfReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

const std::string kData = RW_TEST_DATA_DIR "/rtf/";

RtfDocument Read(std::string_view body) {
    auto document = ReadRtf(body);
    EXPECT_TRUE(document.has_value());
    return document.value_or(RtfDocument{});
}

std::string Text(std::string_view body) { return Read(body).PlainText(); }

// The first run whose text contains the fragment.
const RtfRun* FindRun(const RtfDocument& document, std::string_view fragment) {
    for (const auto& paragraph : document.paragraphs)
        for (const auto& run : paragraph.runs)
            if (run.text.find(fragment) != std::string::npos) return &run;
    return nullptr;
}

// Words as a reader compares them: runs of ASCII letters and digits.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The text another converter gives, without its header and its notes about pictures.
std::optional<std::string> ReferenceText(const std::string& path) {
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) return std::nullopt;
    // It writes the pictures it finds into the working folder: give it a folder of its own.
    const auto folder = std::filesystem::path(RW_TEST_BIN_DIR) / "unrtf-out";
    std::filesystem::create_directories(folder);
    const std::string command = "cd '" + folder.string() + "' && unrtf --text '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    if (pclose(pipe) != 0) return std::nullopt;

    std::istringstream lines(output);
    std::string line, text;
    bool body = false;
    while (std::getline(lines, line)) {
        if (!body) {
            body = line.starts_with("-----------------");
            continue;
        }
        if (line.starts_with("###") || line.starts_with("pict")) continue;
        text += line + "\n";
    }
    return text;
}

TEST(RtfReader, HandWrittenDocumentKeepsTextAndFormatting) {
    const std::string body = ReadFile(kData + "handwritten.rtf");
    const RtfDocument document = Read(body);
    EXPECT_EQ(document.PlainText(),
              "Release 2.4\n"
              "This release brings faster start-up, quieter logs and a new toolbar.\n"
              "Red warning: back up your data first.\nSecond line of the same paragraph.\n"
              "Tabs\tbetween\twords.\n"
              "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x80\x93 na\xC3\xAFve \xE2\x80\x94 {braces} and "
              "\\backslash.\n"
              "fixed width text\n"
              "visible again");

    ASSERT_FALSE(document.paragraphs.empty());
    EXPECT_EQ(document.paragraphs[0].alignment, RtfAlignment::Centre);
    EXPECT_EQ(document.paragraphs[1].alignment, RtfAlignment::Left);

    const RtfRun* title = FindRun(document, "Release 2.4");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->format.bold);
    EXPECT_EQ(title->format.halfPoints, 28);
    EXPECT_EQ(title->format.fontName, "Arial");

    struct Case {
        const char* fragment;
        bool bold, italic, underline;
    };
    for (const Case& c :
         {Case{"faster start-up", true, false, false}, Case{"quieter logs", false, true, false},
          Case{"a new toolbar", false, false, true},
          Case{"This release brings ", false, false, false}}) {
        SCOPED_TRACE(c.fragment);
        const RtfRun* run = FindRun(document, c.fragment);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->text, c.fragment);
        EXPECT_EQ(run->format.bold, c.bold);
        EXPECT_EQ(run->format.italic, c.italic);
        EXPECT_EQ(run->format.underline, c.underline);
    }
    const RtfRun* red = FindRun(document, "Red warning:");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->format.colour, 0xFF0000u);
    const RtfRun* fixed = FindRun(document, "fixed width");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->format.fontName, "Courier New");
}

TEST(RtfReader, WordProcessorOutputGivesTheWordsAReaderSees) {
    const std::string path = kData + "wordprocessor.rtf";
    const RtfDocument document = Read(ReadFile(path));
    const std::string text = document.PlainText();

    // Nothing of the tables, pictures, field instructions and document data leaks out.
    for (const char* hidden : {"HYPERLINK", "Times", "Calibri", "Normal", "Someone", "Hyperlink",
                               "01050000", "shapeType", "heading"}) {
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    }
    for (const auto& word : Words(text)) EXPECT_LT(word.size(), 20u) << word;

    EXPECT_NE(text.find("\xE2\x80\xA2\tFaster start-up on old machines\n"), std::string::npos);
    EXPECT_NE(text.find("Read the full notes at the project pages.\n"), std::string::npos);
    EXPECT_NE(text.find("Component\tVersion\nEngine\t3.0.1\nHelp files\t2024 edition\n"),
              std::string::npos);
    EXPECT_NE(text.find("Caf\xC3\xA9 and cr\xC3\xA8me, na\xC3\xAF ve users, \xE2\x80\x9Cquoted"
                        "\xE2\x80\x9D text and 5\xC2\xB0"
                        "C."),
              std::string::npos);

    const RtfRun* bold = FindRun(document, "application");
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->format.bold);
    const RtfRun* italic = FindRun(document, "matter");
    ASSERT_TRUE(italic);
    EXPECT_TRUE(italic->format.italic);
    const RtfRun* underlined = FindRun(document, "every user");
    ASSERT_TRUE(underlined);
    EXPECT_TRUE(underlined->format.underline);
    const RtfRun* link = FindRun(document, "the project pages");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->format.colour, 0x0000FFu);
    EXPECT_EQ(link->format.fontName, "Calibri");

    const auto reference = ReferenceText(path);
    if (!reference) GTEST_SKIP() << "unrtf is not installed";
    EXPECT_EQ(Words(text), Words(*reference));
}

TEST(RtfReader, HandWrittenWordsMatchTheReferenceConverter) {
    // The reference shows hidden text; compare without the one hidden remark.
    const std::string path = kData + "handwritten.rtf";
    const auto reference = ReferenceText(path);
    if (!reference) GTEST_SKIP() << "unrtf is not installed";
    auto expected = Words(*reference);
    std::erase_if(expected, [](const std::string& w) { return w == "hidden" || w == "remark"; });
    EXPECT_EQ(Words(Text(ReadFile(path))), expected);
}

TEST(RtfReader, DecodesCodePagesAndUnicode) {
    struct Case {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1\ansi \'80 \'93x\'94})", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {R"({\rtf1\ansi\ansicpg1250 \'9ea \'b9})",
         "\xC5\xBE"
         "a \xC4\x85"},
        {R"({\rtf1\ansi\ansicpg1253 \'e1\'e2})", "\xCE\xB1\xCE\xB2"},
        {R"({\rtf1\ansi\ansicpg1254 \'fe})", "\xC5\x9F"},
        {R"({\rtf1\ansi\ansicpg1257 \'e0})", "\xC4\x85"},
        // A font's character set overrides the document's code page.
        {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f0\'e9 {\f1\'e9}})",
         "\xC3\xA9 \xD0\xB9"},
        // \uN with its fallback characters skipped, as many as \ucN says.
        {R"({\rtf1 \u8364?x \uc2\u8364\'80\'80y \uc0\u8364 z})",
         "\xE2\x82\xAC"
         "x \xE2\x82\xAC"
         "y \xE2\x82\xAC"
         "z"},
        {R"({\rtf1 a\u-10179?\u-8694?b})",
         "a\xF0\x9F\x98\x8A"
         "b"},
        {R"({\rtf1 \u-4064?})", "\xEF\x80\xA0"},
        // A fallback character is one token, even a control word; a brace ends the skipping.
        {R"({\rtf1\uc2 \u233\'e9\par x {\b\u233}y})", "\xC3\xA9x \xC3\xA9y"},
        {"{\\rtf1 raw \xE9 byte}", "raw \xC3\xA9 byte"},
        // UTF-8 as the document's or a font's code page: well-formed text passes, every
        // ill-formed part becomes one U+FFFD.
        {R"({\rtf1\ansi\ansicpg65001 caf\'c3\'a9 \'f6\'ba\'ba\'ba!})",
         "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"{\\rtf1\\ansicpg65001 \xF4\x90\x80\x80|\xED\xA0\x80|\xE2\x82}",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|"
         "\xEF\xBF\xBD"},
        {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\cpg65001 U;}}\f1 \'e2\'82\'ac\'ff})",
         "\xE2\x82\xAC\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Text(c.body), c.text);
    }
}

TEST(RtfReader, SkipsWhatAReaderDoesNotSee) {
    struct Case {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {R"({\rtf1 a{\*\unknowndest secret}b})", "ab"},
        {R"({\rtf1 a{\stylesheet{\s0 Normal;}}{\info{\title T}}b})", "ab"},
        {R"({\rtf1 a{\pict\pngblip 89504e47}b})", "ab"},
        {R"({\rtf1 a{\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}}b})", "ashownb"},
        {R"({\rtf1 a{\v hidden}\v more\v0 b})", "ab"},
        {R"({\rtf1 one\par\pard two\sect three\page four})", "one\ntwo\nthree\nfour"},
        {R"({\rtf1 \pard\intbl a\cell b\cell\row \pard c\par})", "a\tb\nc"},
        {R"({\rtf1 x\~y\-z\_w\
next})",
         "x\xC2\xA0yz\xE2\x80\x91w\nnext"},
        {R"({\rtf1 a{\upr{b}{\*\ud{\u233?}}}c})",
         "a\xC3\xA9"
         "c"},
        {"{\\rtf1 a\\bin3 }{}b}", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Text(c.body), c.text);
    }
}

TEST(RtfReader, ShowsWhatAReaderSeesOfNestedTablesCapitalsAndFootnotes) {
    struct Case {
        const char* name;
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        // The fallback copy of a nested table is for readers that cannot nest tables.
        {"nested table",
         R"({\rtf1\pard\intbl\itap1 Outer\cell\pard\intbl\itap2 Inner 1\nestcell Inner 2\nestcell)"
         R"({\*\nesttableprops\trowd\cellx1000\cellx2000\nestrow}{\nonesttables Inner 1 Inner 2\par})"
         R"(\pard\intbl\itap1 \cell\row\pard after\par})",
         "Outer\tInner 1\tInner 2\t\nafter"},
        {"capitals",
         R"({\rtf1 a {\caps gro\u223?e words}, {\scaps Small Caps}, \caps on\caps0  off \caps x\plain y})",
         "a GROSSE WORDS, Small Caps, ON off Xy"},
        // Footnotes follow the text, each after its mark; an automatic mark is a number.
        {"footnotes as word processors write them",
         R"({\rtf1\pard The text is annotated.{\super\chftn}{\footnote\pard\plain{\super\chftn} See )"
         R"(Sahlins.} Next sentence.\par\pard Second{\super\chftn{\footnote\pard\plain {\super\chftn})"
         R"( Two.\par Two b.}} and custom{\super *}{\footnote\pard\plain{\super *} Star.}.\par})",
         "The text is annotated.1 Next sentence.\nSecond2 and custom*.\n1 See Sahlins.\n2 Two.\n"
         "Two b.\n* Star."},
        {"footnote without its mark", R"({\rtf1 x\chftn{\footnote Note.} y})", "x1 y\n1 Note."},
        {"cut inside a footnote", R"({\rtf1 a\chftn{\footnote\chftn  b)", "a1\n1 b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(c.body), c.text);
    }

    const RtfDocument capitals = Read(cases[1].body);
    const RtfRun* small = FindRun(capitals, "Small Caps");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->format.smallCapitals);
    EXPECT_FALSE(FindRun(capitals, "GROSSE")->format.smallCapitals);

    const RtfDocument notes = Read(cases[2].body);
    const RtfRun* mark = FindRun(notes, "1");
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, "1");
    EXPECT_EQ(mark->format.position, RtfVerticalPosition::Superscript);
    const RtfRun* note = FindRun(notes, "See Sahlins.");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->format.position, RtfVerticalPosition::Normal);
}

TEST(RtfReader, TextThatIsNotRtfIsLeftToTheCaller) {
    for (const char* body : {"", "plain text", " {\\rtf1 late}", "{\\rt", "{\\RTF1 x}"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(ReadRtf(body).has_value());
    }
}

TEST(RtfReader, HostileInputEndsWithWhatWasRead) {
    struct Case {
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {R"({\rtf1 abc{\b def)", "abcdef"},
        {R"({\rtf1 a}}}} b)", "a"},
        {R"({\rtf1 a}{\rtf1 b})", "a"},
        {"{\\rtf1 a\\bin999999999 xyz", "a"},
        {"{\\rtf1 a\\bin-5 b}", "ab"},
        {"{\\rtf1 a\\'", "a"},
        {"{\\rtf1 a\\'zzb}", "azzb"},
        {"{\\rtf1 a\\u", "a"},
        {"{\\rtf1 a\\fs99999999999999999999 b\\uc999999999 \\u65 cd}", "abA"},
        {"{\\rtf1 a\\" + std::string(100000, 'x') + " b}", "ab"},
        {"{\\rtf1 " + std::string(200000, '{') + "deep" + std::string(200000, '}') + "after}",
         "after"},
        {"{\\rtf1 x{\\fonttbl{\\f0 A" + std::string(100000, 'n') + "}", "x"},
        {"{\\rtf1 {\\colortbl;" + std::string(1000, ';') + "}\\cf900 c\\cf-1 d}", "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(Text(c.body), c.text);
    }
}

TEST(RtfReader, MangledDocumentsNeverCrash) {
    // Deterministic damage to a real document: cut, flipped and duplicated bytes.
    const std::string original = ReadFile(kData + "wordprocessor.rtf");
    std::mt19937 random(20240305);
    for (int round = 0; round < 200; ++round) {
        std::string body = original;
        const int edits = 1 + static_cast<int>(random() % 20);
        for (int e = 0; e < edits && body.size() > 6; ++e) {
            const size_t at = random() % body.size();
            switch (random() % 4) {
                case 0:
                    body[at] = static_cast<char>(random());
                    break;
                case 1:
                    body.insert(at, 1, "{}\\'"[random() % 4]);
                    break;
                case 2:
                    body.erase(at, random() % 64);
                    break;
                case 3:
                    body.resize(std::max<size_t>(at, 6));
                    break;
            }
        }
        body.resize(std::max<size_t>(body.size(), 6));
        body.replace(0, 5, "{\\rtf");
        const auto document = ReadRtf(body);
        ASSERT_TRUE(document.has_value());
        document->PlainText();
    }
}

}  // namespace
