#pragma once
// The gateway's BrokerClient on Debian's libmosquitto: MQTT 3.1.1, a clean session, the
// last will "offline" retained on the status topic, TLS for mqtts:// with the broker's
// certificate and name checked unless told otherwise. Each connection is a new client
// object, so nothing of a lost connection is sent again behind the spool's back.
#include <memory>
#include <string>
#include <vector>

#include "gateway/GatewayConfig.h"
#include "gateway/Sender.h"

struct mosquitto;

namespace tq70::gateway {

class MosquittoClient final : public BrokerClient {
 public:
  // Calls mosquitto_lib_init once for the program.
  explicit MosquittoClient(const GatewayConfig& config);
  ~MosquittoClient() override;
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  bool Connect(std::string& why) override;
  int Publish(const Message& message, int qos, std::string& why) override;
  std::vector<BrokerEvent> Run(int waitMs) override;
  void Disconnect() override;

 private:
  bool Configure(std::string& why);
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnDisconnect(mosquitto*, void* self, int code);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  const GatewayConfig& config_;
  mosquitto* mosq_ = nullptr;
  std::vector<BrokerEvent> events_;
  std::string lastError_;  // the library's last error line (TLS failures say why there)
  bool lostSaid_ = false;
};

}  // namespace tq70::gateway
