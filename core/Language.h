#pragma once
// The two languages of the project's faces: tq70ctl speaks English, the window Chinese.
// Every layer that words something for people takes one.
namespace tq70 {

enum class Language { English, Chinese };

}  // namespace tq70
