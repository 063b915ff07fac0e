/*
 * Picks single values out of HTTP header text. FindHttpHeader cuts a block into lines, matches
 * names through EqualNoCase and trims the value; AuthRealmOf takes the realm from a challenge's
 * value. Results are copies, so they outlive the text passed in.
 */
#include "platform/HttpHeaders.h"

#include <algorithm>
#include <cctype>

namespace {

std::string_view Trim(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> FindHttpHeader(std::string_view block, std::string_view name) {
    while (!block.empty()) {
        const auto end = std::min(block.find('\n'), block.size());
        const std::string_view line = block.substr(0, end);
        // A last line without a newline has end == block.size(); the min keeps the removal within
        // the block.
        block.remove_prefix(std::min(end + 1, block.size()));
        // A field's name is one token; the status line has blanks before any colon.
        const std::string_view field = line.substr(0, line.find(':'));
        // Equal sizes mean that the line has no colon.
        if (field.size() < line.size() && field.find_first_of(" \t") == std::string_view::npos &&
            EqualNoCase(field, name))
            return std::string(Trim(line.substr(field.size() + 1)));
    }
    return std::nullopt;
}

std::string AuthRealmOf(std::string_view challenge) {
    // The lowered copy only locates "realm="; the value is cut from the original at the same
    // offset, so its case survives.
    std::string lower(challenge);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find("realm=");
    if (at == std::string::npos) return {};
    std::string_view value = challenge.substr(at + 6);
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return std::string(value.substr(0, value.find('"')));
    }
    return std::string(Trim(value.substr(0, value.find_first_of(", "))));
}
