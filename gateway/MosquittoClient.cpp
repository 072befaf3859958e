/*
 * Wraps one libmosquitto client handle at a time behind BrokerClient. Connect builds a fresh
 * handle, Configure sets the protocol, credentials, retained will, in-flight limit and TLS from
 * config_, and then the connection is started. Run drives the library's network loop. The static
 * callbacks reach the client through the `this` given to mosquitto_new and turn connection
 * answers, disconnections and publish acknowledgements into BrokerEvents in events_, which Run
 * hands back. lastError_ keeps the library's latest error line for failure texts, and lostSaid_
 * keeps a loss to one report per connection.
 */
#include "gateway/MosquittoClient.h"

#include <mosquitto.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "core/SystemErrors.h"

namespace tq70::gateway {
namespace {

// Keepalive in seconds passed to mosquitto_connect.
constexpr int kKeepAliveS = 30;
constexpr int kTlsVerifyPeer = 1;  // OpenSSL's SSL_VERIFY_PEER
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

// MOSQ_ERR_ERRNO means the failure is a system error left in errno, so its text comes from
// SystemErrorText; every other code has the library's own text.
std::string Describe(int code) {
  if (code == MOSQ_ERR_ERRNO) return SystemErrorText(errno, Language::English);
  return mosquitto_strerror(code);
}

}  // namespace

MosquittoClient::MosquittoClient(const GatewayConfig& config) : config_(config) {
  // call_once keeps mosquitto_lib_init to a single call in the process, however many clients are
  // built and from whichever thread.
  static std::once_flag initialised;
  std::call_once(initialised, [] { mosquitto_lib_init(); });
}

MosquittoClient::~MosquittoClient() { Disconnect(); }

bool MosquittoClient::Configure(std::string& why) {
  // Each step runs only while rc is still success, so the first failing call's code is the one
  // described below and the later settings are skipped.
  int rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (rc == MOSQ_ERR_SUCCESS && !config_.username.empty())
    rc = mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                   config_.password.empty() ? nullptr : config_.password.c_str());
  const std::string status = StatusTopic(config_.topicPrefix);
  if (rc == MOSQ_ERR_SUCCESS)
    rc = mosquitto_will_set(mosq_, status.c_str(), static_cast<int>(kOffline.size()), kOffline.data(), config_.qos, true);
  // The library's in-flight limit matches the Sender's window, so messages the Sender counts as in
  // flight are not held back by the library.
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_max_inflight_messages_set(mosq_, Sender::kWindow);
  if (rc == MOSQ_ERR_SUCCESS && config_.broker.tls) {
    const char* cafile = config_.caFile.empty() ? nullptr : config_.caFile.c_str();
    // Without a CA file the system certificate folder is used instead; empty cert or key paths
    // pass null, so no client certificate is given.
    rc = mosquitto_tls_set(mosq_, cafile, cafile ? nullptr : kSystemCaFolder,
                           config_.cert.empty() ? nullptr : config_.cert.c_str(),
                           config_.key.empty() ? nullptr : config_.key.c_str(), nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, config_.tlsVerify ? kTlsVerifyPeer : 0, nullptr, nullptr);
    // With tlsVerify off, peer verification is off and insecure mode also skips the check of the
    // broker's host name.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq_, !config_.tlsVerify);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    why = Describe(rc) + (lastError_.empty() ? "" : " (" + lastError_ + ")");
    return false;
  }
  // Callbacks are set only once every option has taken.
  mosquitto_connect_callback_set(mosq_, OnConnect);
  mosquitto_disconnect_callback_set(mosq_, OnDisconnect);
  mosquitto_publish_callback_set(mosq_, OnPublish);
  mosquitto_log_callback_set(mosq_, OnLog);
  return true;
}

bool MosquittoClient::Connect(std::string& why) {
  // Any earlier handle is destroyed and the last error line cleared first, so nothing of the
  // previous connection carries into this one.
  Disconnect();
  lastError_.clear();
  // A clean session; `this` becomes the userdata the static callbacks receive as `self`.
  mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
  if (mosq_ == nullptr) {
    why = SystemErrorText(errno, Language::English);
    return false;
  }
  if (!Configure(why)) {
    Disconnect();
    return false;
  }
  const int rc = mosquitto_connect(mosq_, config_.broker.host.c_str(), config_.broker.port, kKeepAliveS);
  if (rc != MOSQ_ERR_SUCCESS) {
    why = Describe(rc) + (lastError_.empty() ? "" : " (" + lastError_ + ")");
    Disconnect();
    return false;
  }
  // A new connection may report its own loss once again.
  lostSaid_ = false;
  return true;
}

int MosquittoClient::Publish(const Message& message, int qos, std::string& why) {
  if (mosq_ == nullptr) {
    why = mosquitto_strerror(MOSQ_ERR_NO_CONN);
    return -1;
  }
  int mid = 0;
  const int rc = mosquitto_publish(mosq_, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                   message.payload.data(), qos, message.retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    why = Describe(rc);
    return -1;
  }
  return mid;
}

std::vector<BrokerEvent> MosquittoClient::Run(int waitMs) {
  if (mosq_ == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return {};
  }
  // Handles at most one packet per call, waiting up to waitMs for the socket.
  const int rc = mosquitto_loop(mosq_, waitMs, 1);
  // lostSaid_ keeps a failing loop to one Lost event per connection, however many turns it keeps
  // failing; OnDisconnect shares the flag.
  if (rc != MOSQ_ERR_SUCCESS && !lostSaid_) {
    lostSaid_ = true;
    events_.push_back({BrokerEvent::Kind::Lost, 0, Describe(rc) + (lastError_.empty() ? "" : " (" + lastError_ + ")")});
  }
  // Waiting after a failure keeps a caller that turns in a loop from spinning.
  if (rc != MOSQ_ERR_SUCCESS && waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  return std::move(events_);
}

void MosquittoClient::Disconnect() {
  if (mosq_ == nullptr) return;
  mosquitto_disconnect(mosq_);
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
  // Events of the destroyed handle are dropped, so none reaches the caller after the disconnect.
  events_.clear();
}

void MosquittoClient::OnConnect(mosquitto*, void* self, int code) {
  auto* me = static_cast<MosquittoClient*>(self);
  if (code == 0) {
    me->events_.push_back({BrokerEvent::Kind::Connected, 0, {}});
    return;
  }
  std::string why = mosquitto_connack_string(code);
  // In MQTT 3.1.1, CONNACK codes 4 and 5 are a bad user name or password and not authorized.
  if (code == 4 || code == 5) why += " (check username and password)";
  me->events_.push_back({BrokerEvent::Kind::Refused, 0, why});
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int code) {
  auto* me = static_cast<MosquittoClient*>(self);
  // When Run has already reported the failure, lostSaid_ keeps a second Lost out.
  if (code == 0 || me->lostSaid_) return;  // 0: our own disconnect
  me->lostSaid_ = true;
  me->events_.push_back({BrokerEvent::Kind::Lost, 0, "the connection ended (" + Describe(code) + ")"});
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int mid) {
  static_cast<MosquittoClient*>(self)->events_.push_back({BrokerEvent::Kind::Published, mid, {}});
}

void MosquittoClient::OnLog(mosquitto*, void* self, int level, const char* text) {
  // Only error-level lines are kept, each one replacing the one before.
  if (level == MOSQ_LOG_ERR && text != nullptr) static_cast<MosquittoClient*>(self)->lastError_ = text;
}

}  // namespace tq70::gateway
