#pragma once
// The INI text of the console's settings file as QSettings reads and writes it, in plain
// C++: its logical lines (a quoted value or an escaped line end carries on over line
// ends, an unquoted ';' ends a line, a ';' at a line's start makes a comment), its
// escapes in group names and keys (%XX, %UXXXX, '\' for '/') and in values (quotes,
// backslash escapes, "@@" for a leading '@', an unquoted comma for a list). tq70ctl reads
// the COM map through it; the console's edit of one value writes and checks through it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tq70 {

// One logical line: its text without the line end that ended it, and where its first
// unquoted '=' is (npos: none).
struct IniLine {
  std::size_t start = 0, end = 0;  // offsets into the data
  std::size_t equals = std::string_view::npos;  // offset from start
  std::string_view text;
};

// The next logical line from `pos` on, blank lines and comments before it skipped; false
// at the end of the data. `pos` moves past it.
bool NextIniLine(std::string_view data, std::size_t& pos, IniLine& line);

// A group name or key as QSettings stores it, unescaped.
std::string UnescapeIniKey(std::string_view key);

// A value as QSettings reads it. An unquoted comma makes a list, which the console reads
// as no text at all.
struct IniValue {
  std::string text;                // the value as text; empty for a list
  std::vector<std::string> items;  // a list's items; empty for a text
  bool operator==(const IniValue&) const = default;
};
IniValue UnescapeIniValue(std::string_view text);

// A text as QSettings writes it: the escapes and quotes that make it read back exactly,
// whatever it holds (quotes, commas, semicolons, backslashes, line ends, blanks at either
// end, a leading '@'). `utf8` is UTF-8 text.
std::string EscapeIniValue(std::string_view utf8);

// One key=value of the file: its group ("" for [General] and before any group) and key,
// unescaped, and its value.
struct IniEntry {
  std::string group, key;
  IniValue value;
  bool operator==(const IniEntry&) const = default;
};
// Every entry of the text in the file's order (a UTF-8 byte order mark skipped); a key
// given twice appears twice, the last one counting, as in QSettings.
std::vector<IniEntry> ReadIniEntries(std::string_view data);

// Where the data starts after a UTF-8 byte order mark.
std::size_t IniTextStart(std::string_view data);

// The group a "[...]" line opens, unescaped; "" for [General].
std::string IniSectionName(std::string_view headerLine);

}  // namespace tq70
