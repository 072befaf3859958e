#pragma once
// What the main window needs from the world around it, handed in so that tests can put
// a recording serial library, manual timers, an in-memory settings store and a message
// recorder in place of the real ones.
#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>
#include <QString>

#include "serial/SioLibrary.h"
#include "core/TickCounter.h"
#include "core/Timer.h"

namespace tq70 {

// Per-user text values addressed by section and key.
class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  virtual std::optional<QString> Get(const QString& section, const QString& key) const = 0;
  // False when the value could not be stored.
  virtual bool Set(const QString& section, const QString& key, const QString& value) = 0;
  // Why the store will not be written (a file that cannot be read faithfully); empty
  // when all is well.
  virtual QString Problem() const { return {}; }
};

// Modal message boxes: a message with one OK button, or a question answered Yes or No
// (No is the default button).
class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  virtual void Show(QWidget* parent, const QString& title, const QString& text,
                    QMessageBox::Icon icon) = 0;
  // True when the operator answers Yes.
  virtual bool Ask(QWidget* parent, const QString& title, const QString& text) = 0;
};

struct ConsolePlatform {
  ISioLibrary& sio;
  ITickCounter& ticks;
  std::function<std::unique_ptr<ITimer>()> makeTimer;
  std::function<void()> doEvents;  // yields once to the event loop
  ISettingsStore& settings;
  IMessageBox& messages;
};

}  // namespace tq70
