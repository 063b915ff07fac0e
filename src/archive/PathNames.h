#pragma once
// Pure path-text operations used by the mask and stored-name rules. Paths on disk use "/";
// text that comes from outside may use "\" as well and is turned first (ToSlashes).
// A path is absolute when it begins with "/". Nothing here touches the disk.

#include <string>
#include <string_view>

namespace rw::archive {

std::string ToSlashes(std::string_view path);
std::string WithTrailingSlash(std::string_view path);
std::string WithoutTrailingSlash(std::string_view path);
bool IsAbsolutePath(std::string_view path);
// Part after the last "/" (empty for "a/b/").
std::string FileNamePart(std::string_view path);
// Part up to and including the last "/" (empty when there is none).
std::string FolderPart(std::string_view path);
// Extension with its dot, from the last "." of the file-name part (empty when none).
std::string ExtensionPart(std::string_view path);
// Absolute form of an absolute path: "." and empty segments dropped, ".." steps taken (never
// above the root); a trailing "/" is kept.
std::string ExpandPath(std::string_view absolutePath);
// Path of `path` relative to the folder `base`, both absolute and expanded: "sub/x.dll", or
// with "../" steps when path lies outside base; empty when they are the same.
std::string RelativePath(std::string_view base, std::string_view path);
bool StartsWith(std::string_view text, std::string_view prefix);

}  // namespace rw::archive
