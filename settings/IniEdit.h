#pragma once
// Changing one value of an INI settings file the way an operator would with an editor:
// that key's line is replaced (or one line added) and every other byte stays, comments,
// blank lines and the order of the sections included. QSettings would write the whole
// file again from what it understood and lose the rest. Plain C++ on the INI text of
// settings/IniText, so the edit and tq70ctl's reading follow the same rules.
#include <optional>
#include <string>
#include <string_view>

namespace tq70 {

// `ini` with `key` of `[section]` set to the text `value` (UTF-8), written with QSettings'
// escapes: every logical line of that key in a section of that name gets the new value
// (continued and quoted lines included); without one, a line is added at the end of the
// first such section (right after its header when a line before would swallow it), or
// the section at the end of the file. New lines take the file's line ending. The result
// is read back: nothing when the key would not read as `value`, or any other entry would
// read differently (an open quote running to the end of the file leaves no place for a
// new section).
std::optional<std::string> WithIniValue(std::string_view ini, std::string_view section, std::string_view key,
                                        std::string_view value);

}  // namespace tq70
