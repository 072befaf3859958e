#pragma once
// The installed faces that stand in for 宋体 (SimSun) where it is missing, best first:
// Debian's fonts-arphic-uming, then other faces of the same Song (Ming) style. The
// window maps its face to them and the record's page picks the first one present.
#include <QString>
#include <QStringList>

namespace tq70::record {

inline QStringList SongStandIns() {
  return {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL SungtiL GB"),
          QStringLiteral("Noto Serif CJK SC")};
}

}  // namespace tq70::record
