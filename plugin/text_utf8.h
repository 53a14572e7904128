#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Conversions between the system's UTF-8 texts, UTF-16 (Windows wide text)
// and file-system paths. None of them throws: invalid sequences become U+FFFD.
namespace tarvinole::plugin {

std::wstring utf8ToWide(const char* text);
std::string wideToUtf8(const wchar_t* text);

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

// Paths are built from and shown as UTF-8, never through a code page.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// One scalar value at text[pos], advancing pos; an ill-formed sequence yields
// U+FFFD and consumes its maximal valid prefix (at least one byte), as the
// system's converter does. pos must be inside the text.
char32_t decodeUtf8Scalar(std::string_view text, size_t& pos);
// Appends the UTF-8 bytes of one scalar value.
void appendUtf8Scalar(std::string& out, char32_t value);

// Longest prefix of `text` of at most maxBytes bytes that does not split a
// UTF-8 sequence.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

} // namespace tarvinole::plugin
