#pragma once
// The windows are drawn in twips (15 to a pixel at 96 dpi) and in the Song face; both
// windows convert and choose the face here.
#include <QRect>
#include <QString>

namespace tq70::units {

inline constexpr int kTwipsPerPixel = 15;
// Nearest pixel.
constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
inline QRect TwipsRect(int left, int top, int width, int height) { return {Px(left), Px(top), Px(width), Px(height)}; }

// The face every text asks for; the program maps it to an installed Song face.
inline const QString kSongFace = QStringLiteral("宋体");
inline const QString kSongFaceLatinName = QStringLiteral("SimSun");

}  // namespace tq70::units
