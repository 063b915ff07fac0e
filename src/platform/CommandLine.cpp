/*
 * Walks the line once, byte by byte, building the current word; quoted and bare stretches append
 * to the same word, so a'b c'd gives the single word "ab cd".
 */
#include "platform/CommandLine.h"

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's text so that '' still yields an empty argument.
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            if (++i == line.size()) return std::nullopt;
            word += line[i];
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                if (line[i] == '"') break;
                // Before any other character the backslash is kept: "\n" in double quotes gives
                // two characters, a backslash and an n.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                word += line[i];
            }
        } else {
            word += c;
        }
    }
    // No blank follows the last word, so it is added here.
    if (inWord) words.push_back(std::move(word));
    return words;
}
