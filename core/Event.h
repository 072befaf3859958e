#pragma once
// A multicast event: an object raises it, any number of listeners hear it, in the
// order they connected. A listener that disconnects (or whose connection is destroyed)
// while an event is being raised is not called afterwards, even within that raise, so
// an owner may drop a listener from inside one of its handlers.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tq70 {

namespace detail {
struct SlotState {
  bool connected = true;
};
}  // namespace detail

// Handle of one listener; disconnecting twice is harmless.
class Connection {
 public:
  Connection() = default;
  explicit Connection(std::weak_ptr<detail::SlotState> state) : state_(std::move(state)) {}
  void Disconnect() {
    if (auto s = state_.lock()) s->connected = false;
    state_.reset();
  }
  bool Connected() const {
    auto s = state_.lock();
    return s && s->connected;
  }

 private:
  std::weak_ptr<detail::SlotState> state_;
};

// Disconnects its listener when it goes out of scope.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : c_(std::move(c)) {}  // NOLINT: implicit on purpose
  ScopedConnection(ScopedConnection&& o) noexcept : c_(std::exchange(o.c_, Connection{})) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      c_.Disconnect();
      c_ = std::exchange(o.c_, Connection{});
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { c_.Disconnect(); }
  void Disconnect() { c_.Disconnect(); }

 private:
  Connection c_;
};

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  [[nodiscard]] Connection Connect(Handler handler) {
    std::erase_if(slots_, [](const auto& s) { return !s->state->connected; });
    auto slot = std::make_shared<Slot>();
    slot->handler = std::move(handler);
    slots_.push_back(slot);
    return Connection(slot->state);
  }

  // Listeners run to completion, in connection order. The list is copied first, so a
  // listener may connect, disconnect or even destroy the object that owns this event.
  void Raise(Args... args) const {
    auto snapshot = slots_;
    for (const auto& slot : snapshot) {
      if (slot->state->connected) slot->handler(args...);
    }
  }

  std::size_t ListenerCount() const {
    std::size_t n = 0;
    for (const auto& s : slots_) n += s->state->connected ? 1 : 0;
    return n;
  }

 private:
  struct Slot {
    Handler handler;
    std::shared_ptr<detail::SlotState> state = std::make_shared<detail::SlotState>();
  };
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace tq70
