#pragma once
// The language a face of the program speaks: tq70ctl English, the console's window Chinese.

namespace tq70 {

enum class Language { English, Chinese };

}  // namespace tq70
