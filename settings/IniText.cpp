/*
 * Parses and writes INI text the way QSettings does, working only on byte views with no shared
 * state. NextLineIn cuts one logical line while tracking quotes, escapes and comments, and
 * NextIniLine turns that view into offsets into the data. ReadIniEntries walks these lines: a
 * "[...]" line switches the group through IniSectionName, and any other line is split at its first
 * unquoted '=' into a key for UnescapeKeyText and a value for UnescapeValueText. EscapeIniValue
 * goes the other way, escaping and quoting whatever UnescapeValueText would otherwise read
 * differently.
 */
#include "settings/IniText.h"

#include <cctype>

namespace tq70 {
namespace {

// A fixed set of ASCII blanks, so bytes above 0x7F in UTF-8 text are never blanks, whatever the
// locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Encodes a code point of at most 16 bits in one to three bytes, e.g. 0xE9 becomes C3 A9. Every
// caller keeps its code within 0xFFFF.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Returns -1 for anything that is not a hex digit; the octal escapes reuse it by also checking the
// value against their base.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key or group name as QSettings stores it: '\' for '/', %XX and %UXXXX for characters
// outside letters, digits and "-_.".
std::string UnescapeKeyText(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (c == '\\') {
      out += '/';
      ++i;
      continue;
    }
    // A '%' as the last character is kept as it is.
    if (c != '%' || i + 1 == key.size()) {
      out += c;
      ++i;
      continue;
    }
    // "%U" takes four hex digits and a plain '%' takes two, so "%20" gives a blank and "%U00E9"
    // gives C3 A9.
    const bool wide = key[i + 1] == 'U';
    const std::size_t first = i + (wide ? 2 : 1), digits = wide ? 4 : 2;
    unsigned code = 0;
    bool ok = first + digits <= key.size();
    for (std::size_t k = 0; ok && k < digits; ++k) {
      const int v = HexValue(key[first + k]);
      ok = v >= 0;
      code = code * 16 + static_cast<unsigned>(v);
    }
    // When too few characters remain or one is not hex, only the '%' is copied and scanning
    // resumes after it, so "%zz" stays "%zz".
    if (!ok) {
      out += '%';
      ++i;
      continue;
    }
    AppendUtf8(out, code);
    i = first + digits;
  }
  return out;
}

// Trailing blanks are removed, but never at or below `limit`, so blanks that were escaped or
// quoted survive.
void ChopTrailingBlanks(std::string& s, std::size_t limit) {
  while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// A value as QSettings stores a string: quotes keep blanks and commas, backslash escapes
// (\n, \xHH, octal, \" ...), a backslash before a line end continues the line, an
// unquoted comma separates the items of a list.
IniValue UnescapeValueText(std::string_view text) {
  static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                         {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
  IniValue value;
  std::string out;
  // `list` is set by any unquoted comma, `inQuotes` tracks an open quote, and `quoted` marks that
  // the current item held a quote, which keeps its trailing blanks.
  bool list = false, inQuotes = false, quoted = false;
  std::size_t i = 0, chopLimit = 0;
  // Leading blanks are skipped, and chopLimit moves to the current end so that a later chop cannot
  // eat anything written before.
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    chopLimit = out.size();
  };
  skipBlanks();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      // A backslash as the last character is dropped.
      if (++i >= text.size()) break;
      const char e = text[i++];
      bool done = false;
      for (const auto& pair : kEscapes) {
        if (e == pair[0]) {
          out += pair[1];
          done = true;
          break;
        }
      }
      // Both "\x" and an octal digit keep reading digits of their base with no count limit, masked
      // to 16 bits: "\x41" and "\101" both give 'A'. Any other unknown escape is dropped together
      // with its backslash.
      if (!done && (e == 'x' || (e >= '0' && e <= '7'))) {
        const unsigned base = e == 'x' ? 16 : 8;
        unsigned code = e == 'x' ? 0 : static_cast<unsigned>(e - '0');
        for (int v; i < text.size() && (v = HexValue(text[i])) >= 0 && static_cast<unsigned>(v) < base; ++i) {
          code = (code * base + static_cast<unsigned>(v)) & 0xFFFF;
        }
        AppendUtf8(out, code);
      } else if (!done && (e == '\n' || e == '\r')) {
        // An escaped line end is dropped along with the other half of a CR LF or LF CR pair, so
        // the value carries on onto the next line.
        if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e) ++i;
      }
      chopLimit = out.size();  // an escaped blank is kept
    } else if (c == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
    } else if (c == ',' && !inQuotes) {
      if (!quoted) ChopTrailingBlanks(out, chopLimit);
      list = true;
      ++i;
      quoted = false;
      value.items.push_back(std::move(out));
      out.clear();
      skipBlanks();
    } else {
      // A run of plain bytes is copied up to the next backslash, quote or comma.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',') ++j;
      out.append(text.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted) ChopTrailingBlanks(out, chopLimit);
  // A list returns with `text` left empty.
  if (list) {
    value.items.push_back(std::move(out));
    return value;
  }
  // A leading '@' marks a typed value; "@@" is a text that starts with '@'.
  if (out.rfind("@@", 0) == 0) {
    value.text = out.substr(1);
  } else if (out.rfind("@ByteArray(", 0) == 0 && out.back() == ')') {
    value.text = out.substr(11, out.size() - 12);
  } else if (out != "@Invalid()") {
    value.text = std::move(out);
  }
  return value;
}

// QSettings' escape of one character below a blank: \xH or \xHH, lower case.
void AppendHexEscape(std::string& out, unsigned char c) {
  // The short form "\x5" is the reason EscapeIniValue must also escape a hex digit that follows.
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  if (c >= 16) out += kDigits[c >> 4];
  out += kDigits[c & 15];
}

// The next logical line as QSettings cuts it: blank lines and ';' comments skipped, a
// quoted value or an escaped line end carries on over line ends, an unquoted ';' ends it.
bool NextLineIn(std::string_view data, std::size_t& pos, IniLine& line) {
  std::size_t start = pos;
  while (start < data.size() && IsSpace(data[start])) ++start;
  std::size_t i = start;
  bool inQuotes = false;
  line.equals = std::string_view::npos;
  while (i < data.size()) {
    const char c = data[i++];
    if (c == '=') {
      // The offset is counted from `start`. `start` only moves while the line is still at its
      // first character, so the offset stays valid.
      if (!inQuotes && line.equals == std::string_view::npos) line.equals = i - 1 - start;
    } else if (c == '\n' || c == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        // An unquoted line end ends the line. Stepping back leaves it in place for the next call,
        // which skips it as a blank; inside quotes it becomes part of the line.
        --i;
        break;
      }
    } else if (c == '\\') {
      // The escaped character is consumed, so an escaped quote, ';' or '=' does not count; a CR LF
      // or LF CR pair after the backslash is taken as one line end.
      if (i < data.size()) {
        const char e = data[i++];
        if (i < data.size() && ((e == '\n' && data[i] == '\r') || (e == '\r' && data[i] == '\n'))) ++i;
      }
    } else if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == ';') {
      // A ';' at the line's start makes a comment. The rest of that line and the blanks after it
      // are skipped, and the line starts again there, so comment lines in a row are all skipped.
      if (i == start + 1) {
        while (i < data.size() && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < data.size() && IsSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        // An unquoted ';' in mid-line ends the line, e.g. "a=1 ;x" gives "a=1 ". The next call
        // then sees ';' at its start and treats it as a comment.
        --i;
        break;
      }
    }
  }
  pos = i;
  line.text = data.substr(start, i - start);
  // False once only blanks and comments remain. The text may keep trailing blanks, which the value
  // parser drops.
  return !line.text.empty();
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

bool NextIniLine(std::string_view data, std::size_t& pos, IniLine& line) {
  if (!NextLineIn(data, pos, line)) return false;
  // `line.text` is a substring of `data`, so the pointer difference is its offset.
  line.start = static_cast<std::size_t>(line.text.data() - data.data());
  line.end = line.start + line.text.size();
  return true;
}

std::string UnescapeIniKey(std::string_view key) { return UnescapeKeyText(key); }

IniValue UnescapeIniValue(std::string_view text) { return UnescapeValueText(text); }

std::string EscapeIniValue(std::string_view utf8) {
  std::string out;
  // Doubling a leading '@' lets the reader's "@@" rule give the single '@' back.
  if (!utf8.empty() && utf8.front() == '@') out += '@';  // "@@": a text, not a typed value
  bool quotes = false, escapeNextHexDigit = false;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // An unquoted ',' would make a list and an unquoted ';' would end the line, so any of these
    // characters makes the whole value quoted.
    quotes = quotes || c == ';' || c == ',' || c == '=';
    // After \xH a hex digit would be read as part of the escape: it is escaped too.
    if (escapeNextHexDigit && HexValue(ch) >= 0) {
      AppendHexEscape(out, c);
      continue;
    }
    escapeNextHexDigit = false;
    switch (c) {
      case '\0': out += "\\0"; escapeNextHexDigit = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\': out += '\\'; out += ch; break;
      default:
        // Other control bytes get hex escapes, while 0x7F and bytes above it are copied raw.
        if (c <= 0x1F) {
          AppendHexEscape(out, c);
          escapeNextHexDigit = true;
        } else {
          out += ch;
        }
    }
  }
  // The reader skips unquoted blanks at either end, so a value whose escaped text starts or ends
  // with a space is quoted as well.
  if (quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
  return out;
}

// Skips the three-byte UTF-8 byte order mark when present.
std::size_t IniTextStart(std::string_view data) { return data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

std::string IniSectionName(std::string_view headerLine) {
  const std::size_t close = headerLine.find(']');
  // Takes the text up to the first ']', or the rest of the line when there is none, trimmed of
  // blanks.
  const std::string name = Trim(close == std::string_view::npos ? headerLine.substr(1) : headerLine.substr(1, close - 1));
  if (EqualsNoCase(name, "general")) return {};
  // "[%General]" names a real group called "General", kept apart from the default group that
  // "[general]" in any case maps to.
  return EqualsNoCase(name, "%general") ? name.substr(1) : UnescapeKeyText(name);
}

std::vector<IniEntry> ReadIniEntries(std::string_view data) {
  std::vector<IniEntry> entries;
  std::string group;
  std::size_t pos = IniTextStart(data);
  IniLine line;
  while (NextIniLine(data, pos, line)) {
    if (line.text.front() == '[') {
      group = IniSectionName(line.text);
      continue;
    }
    if (line.equals == std::string_view::npos) continue;  // no key=value: skipped, as QSettings does
    std::string_view rawKey = line.text.substr(0, line.equals);
    while (!rawKey.empty() && (rawKey.back() == ' ' || rawKey.back() == '\t')) rawKey.remove_suffix(1);
    entries.push_back({group, UnescapeKeyText(rawKey), UnescapeValueText(line.text.substr(line.equals + 1))});
  }
  return entries;
}

}  // namespace tq70
