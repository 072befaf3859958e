#pragma once
// The [Ports] group of the console's settings file, read in plain C++ for the programs
// without a window (tq70ctl), so that they need no Qt. It reads what the console's
// QSettings writes and reads: the same files in the same order (the user's file
// $XDG_CONFIG_HOME/tq70-console/tq70-console.conf, ~/.config without XDG_CONFIG_HOME, then
// tq70-console.conf beside that folder, then the same two under /etc/xdg; the first file
// that names a key wins), QSettings' escapes in group names, keys and values (%XX and
// %UXXXX in keys, quotes and backslash escapes in values, "@@" for a leading "@"), and its
// comments (lines starting with ';'): the INI text of settings/IniText.
#include <istream>
#include <string>
#include <vector>

#include "serial/PortMap.h"

namespace tq70 {

// The key=value entries of the [Ports] group of one file's text, unescaped, in the file's
// order; a key given twice keeps its last value, as QSettings does.
std::vector<std::pair<std::string, std::string>> ReadPortsGroup(std::istream& in);

// The files QSettings reads for the console's settings, first one first. On Windows, where
// only tq70ctl runs: tq70-console\tq70-console.conf, then tq70-console.conf, under
// %APPDATA%, then the same two under %PROGRAMDATA%, as QSettings would place them there.
std::vector<std::string> SettingsFiles();
// The user's file as help texts name it ("~/.config/tq70-console/tq70-console.conf").
std::string UserSettingsFileShown();

// The map with the overrides of the [Ports] group of the console's files; entries that
// are no COM<n>=PATH are left out and, when `rejected` is given, listed there as
// "key=value", as the console lists them.
PortMap LoadPortMapFile(const std::vector<std::string>& files, std::vector<std::string>* rejected = nullptr);
PortMap LoadUserPortMapFile(std::vector<std::string>* rejected = nullptr);

}  // namespace tq70
