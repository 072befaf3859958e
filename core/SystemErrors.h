#pragma once
// What a failed system call's errno means, in the language of the face that reports it.
// Never the C library's localized text: under a German locale strerror() speaks German
// in the middle of a Chinese window or an English tq70ctl line.
#include <string>

#include "core/Language.h"

namespace tq70 {

// "No space left on device" / "磁盘已满". English is the C library's own untranslated
// wording; Chinese has a table of the errors files and folders give, and every other
// value says its number.
std::string SystemErrorText(int err, Language language);

}  // namespace tq70
