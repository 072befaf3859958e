// The gateway's settings: the TOML file refused key by key, options over the file, the
// broker's URL, the password's file and permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "gateway/GatewayConfig.h"
#include "gateway/GatewaySettings.h"
#include "tests/support/TempDir.h"

namespace tq70::gateway {
namespace {

// The file gives every key a setting, with an mqtts broker so that the TLS defaults can be
// checked.
const char* const kGoodFile = R"(# plant 1, cabinet 3
port = "/dev/ttyUSB0"
baud = 115200
stations = [1, 2, 5]
interval = 0.5
broker = "mqtts://broker.example:8884"
topic_prefix = "plant1/cab3"
qos = 0
ha_discovery = true
spool = "/var/lib/tq70-gateway/cab3"
spool_max_mb = 8
)";

// Every key of a file checked, the line's defaults beneath it as tq70ctl gives them.
Resolved ResolveFile(const SettingsFile& file, const Settings& options = {}) {
  // A serial port and baud rate stand under the file as defaults, so a key the file gives must win
  // over them.
  Settings defaults;
  defaults.port = "COM1";
  defaults.baud = 9600;
  // Layers defaults, then the file, then options, each over the one before. The lambda names where
  // a key came from as "line N", or nothing for a key absent from the file.
  return Resolve(Overridden(Overridden(defaults, file.settings), options), [&](std::string_view key) {
    return file.LineOf(key) ? "line " + std::to_string(file.LineOf(key)) : std::string();
  });
}

TEST(SettingsTest, AGoodFileGivesEverySettingAndDefaultsTheRest) {
  const SettingsFile file = ParseSettingsFile(kGoodFile);
  ASSERT_TRUE(file.problems.empty()) << file.problems.front().Text();
  const Resolved r = ResolveFile(file);
  ASSERT_TRUE(r.config) << r.problems.front().Text();
  const GatewayConfig& c = *r.config;
  EXPECT_EQ(c.port, "/dev/ttyUSB0");
  EXPECT_EQ(c.line.rate, 115200);
  EXPECT_EQ(c.stations, (std::vector<std::uint8_t>{1, 2, 5}));
  EXPECT_DOUBLE_EQ(c.intervalS, 0.5);
  EXPECT_TRUE(c.broker.tls);
  EXPECT_EQ(c.broker.Text(), "mqtts://broker.example:8884");
  EXPECT_TRUE(c.tlsVerify);  // on unless the file or option turns it off
  EXPECT_EQ(c.qos, 0);
  EXPECT_TRUE(c.haDiscovery);
  // spool_max_mb = 8 gives 8 << 20 bytes.
  EXPECT_EQ(c.spoolMaxBytes, 8u << 20);
  EXPECT_EQ(c.clientId.rfind("tq70-", 0), 0u);
  // The id ends with the port's last path part: the last 8 characters are "-ttyUSB0".
  EXPECT_EQ(c.clientId.substr(c.clientId.size() - 8), "-ttyUSB0");
}

TEST(SettingsTest, OptionsOverrideTheFile) {
  const SettingsFile file = ParseSettingsFile(kGoodFile);
  Settings options;
  // SetFromOption gives no problem on success and the problem otherwise.
  ASSERT_FALSE(SetFromOption(options, "stations", "scan"));
  ASSERT_FALSE(SetFromOption(options, "qos", "1"));
  ASSERT_FALSE(SetFromOption(options, "topic_prefix", "t"));
  const Resolved r = ResolveFile(file, options);
  ASSERT_TRUE(r.config);
  EXPECT_TRUE(r.config->scan);
  EXPECT_EQ(r.config->qos, 1);
  EXPECT_EQ(r.config->topicPrefix, "t");
  EXPECT_EQ(r.config->line.rate, 115200);  // the file's, where no option says otherwise
  const auto wrong = SetFromOption(options, "qos", "one");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->Text(), "--qos one: give a whole number");
}

// Each faulty file names every fault with its line, as a profile's check does.
TEST(SettingsTest, AFaultyFileIsRefusedKeyByKey) {
  struct Case {
    const char* text;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"broker = \"mqtt://h\"\nstations = \"1-2\"\nspool = \"/s\"\nqos = 2\nbaud = 12345\ncolour = 1\n",
       {"line 6: colour: not a key of the gateway", "line 5: baud: the PC's serial port has no rate 12345",
        "line 4: qos: give 0 or 1"}},
      {"broker = \"http://h\"\nstations = \"0-300\"\nspool = \"/s\"\ninterval = 0.01\ntopic_prefix = \"a/#\"\n",
       {"line 2: stations: give stations from 1 to 247 like 1,2,5 or 1-12, or scan", "line 4: interval:",
        "line 1: broker: give mqtt://HOST[:PORT] or mqtts://HOST[:PORT]", "line 5: topic_prefix: a topic prefix holds no + or #"}},
      {"broker = 1883\nstations = \"scan\"\nspool = \"/s\"\nha_discovery = \"yes\"\n",
       {"line 1: broker: give text in quotes", "line 4: ha_discovery: give true or false"}},
      {"broker = \"mqtt://h\"\nstations = \"scan\"\nspool = \"/s\"\ncafile = \"/etc/ssl/certs/x.pem\"\npassword = \"pw\"\n",
       {"line 4: cafile: cafile is for a broker reached by TLS", "username: a password needs a user name"}},
      {"[broker]\nurl = \"mqtt://h\"\n", {"line 1: [broker]: sections are not used", "stations: give the stations"}},
      {"broker = \"mqtt://h\"\nbroker = \"mqtt://i\"\n", {"line 2, column "}},
      {"stations = [1, \"two\"]\n", {"line 1: stations: give text in quotes, or a list of stations [1, 2, 5]"}},
  };
  for (const Case& c : cases) {
    const SettingsFile file = ParseSettingsFile(c.text);
    std::vector<SettingProblem> problems = file.problems;
    // A problem with a column is a TOML syntax fault, such as the duplicate key, and no settings
    // come from that file, so Resolve runs only for files that parsed.
    if (problems.empty() || problems.front().where.find("column") == std::string::npos) {
      const Resolved r = ResolveFile(file);
      EXPECT_FALSE(r.config) << c.text;
      problems.insert(problems.end(), r.problems.begin(), r.problems.end());
    }
    std::string all;
    for (const SettingProblem& p : problems) all += p.Text() + "\n";
    for (const std::string& expected : c.problems) EXPECT_NE(all.find(expected), std::string::npos) << c.text << "\n" << all;
  }
}

TEST(SettingsTest, BrokerUrls) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: refused
  };
  // A missing port becomes 1883 for mqtt and 8883 for mqtts, a trailing slash is dropped, and an
  // IPv6 host keeps its brackets. Ports 0 and 65536 lie outside 1 to 65535, and user info, an
  // unknown scheme or an unclosed bracket are refused.
  const Case cases[] = {{"mqtt://localhost", "mqtt://localhost:1883"},       {"mqtts://b.example", "mqtts://b.example:8883"},
                        {"mqtt://127.0.0.1:18830/", "mqtt://127.0.0.1:18830"}, {"mqtts://[::1]:9", "mqtts://[::1]:9"},
                        {"mqtt://[::1]", "mqtt://[::1]:1883"},               {"mqtt://h:0", nullptr},
                        {"mqtt://h:65536", nullptr},                         {"mqtt://h:x", nullptr},
                        {"mqtt://", nullptr},                                {"mqtt://user@h", nullptr},
                        {"tcp://h:1883", nullptr},                           {"mqtt://[::1", nullptr}};
  for (const Case& c : cases) {
    std::string why;
    const auto url = ParseBrokerUrl(c.text, why);
    EXPECT_EQ(url ? url->Text() : "refused", c.shown ? c.shown : "refused") << c.text;
  }
}

TEST(SettingsTest, APasswordFileOthersMayReadIsRefusedAndItsFirstLineIsThePassword) {
  test::TempDir dir;
  const std::string path = dir / "password";
  std::ofstream(path) << "s3cret\nnot this\n";
  const std::string text = "broker = \"mqtt://h\"\nstations = \"1\"\nspool = \"/s\"\nusername = \"u\"\npassword_file = \"" + path + "\"\n";
  ::chmod(path.c_str(), 0640);
  Resolved r = ResolveFile(ParseSettingsFile(text));
  ASSERT_TRUE(r.config) << r.problems.front().Text();
  EXPECT_EQ(r.config->password, "s3cret");
  ::chmod(path.c_str(), 0644);
  r = ResolveFile(ParseSettingsFile(text));
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems.front().Text().find("every user may read it"), std::string::npos);
  // The refusal must not reveal the password it read.
  EXPECT_EQ(r.problems.front().Text().find("s3cret"), std::string::npos);
  EXPECT_FALSE(ReadableByOthers("f", 0640));
  // Only the last digit counts: 0604 gives others read access, 0640 does not.
  EXPECT_TRUE(ReadableByOthers("f", 0604));
}

}  // namespace
}  // namespace tq70::gateway
