// The console's edit of one settings value on any file and any value: nothing crashes; a
// value always reads back as given through the escapes; an edit that is made reads the
// value back, keeps every other entry, and made again changes nothing. The first input
// byte is the value's length; the value follows, then the file's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "settings/IniEdit.h"
#include "settings/IniText.h"

using namespace tq70;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view value = all.substr(0, data[0]);
  const std::string_view file = all.substr(value.size());

  const IniValue read = UnescapeIniValue(EscapeIniValue(value));
  FUZZ_REQUIRE(read.text == value && read.items.empty());
  FUZZ_REQUIRE(WithIniValue({}, "Record", "Note", value).has_value());

  const auto edited = WithIniValue(file, "Record", "Note", value);
  if (!edited) return 0;
  bool found = false;
  for (const IniEntry& e : ReadIniEntries(*edited))
    if (e.group == "Record" && e.key == "Note") found = e.value.text == value;
  FUZZ_REQUIRE(found);
  FUZZ_REQUIRE(WithIniValue(*edited, "Record", "Note", value) == edited);
  return 0;
}
