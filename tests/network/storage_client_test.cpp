// The storage client functions on their own: handles and parameters, the
// address check of deletes, the keyed digest, the answer buffer, and
// servers that misbehave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/lss_client.h"
#include "support/s3_peer.h"

namespace {

using s3test::RawServer;

constexpr char kAddress[] = "127.0.0.2";

int client(const std::string& ip, uint16_t port, int32_t type = NET_LSS_CONNECT_TYPE_HTTP) {
  NET_LSS_CLIENT_INFO info;
  std::memset(&info, 0, sizeof info);
  info.connectType = type;
  std::memcpy(info.ip, ip.data(), std::min(ip.size(), sizeof info.ip));
  info.port = port;
  return NET_LSS_CreateClient(&info);
}

// A client with every parameter set.
int readyClient(uint16_t port) {
  const int h = client(kAddress, port);
  EXPECT_GE(h, 0);
  EXPECT_EQ(NET_LSS_ClientSetParam(h, "Pool-Id", "DeviceGatewayAcsModel"), 0);
  EXPECT_EQ(NET_LSS_ClientSetParam(h, "Access-Key", "access"), 0);
  EXPECT_EQ(NET_LSS_ClientSetParam(h, "Secret-Key", "secret"), 0);
  EXPECT_EQ(NET_LSS_ClientSetParam(h, "File-Path", "123.jpg"), 0);
  return h;
}

TEST(StorageClientTest, TheCreationRecordIsLaidOutAsOnTheWire) {
  EXPECT_EQ(offsetof(NET_LSS_CLIENT_INFO, connectType), 0u);
  EXPECT_EQ(offsetof(NET_LSS_CLIENT_INFO, ip), 4u);
  EXPECT_EQ(offsetof(NET_LSS_CLIENT_INFO, port), 132u);
  EXPECT_EQ(offsetof(NET_LSS_CLIENT_INFO, reserved), 134u);
}

TEST(StorageClientTest, ClientsAreNonNegativeHandlesUntilDestroyed) {
  const int a = client(kAddress, 6011);
  const int b = client(kAddress, 6011);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(NET_LSS_GetLastError(), 0);
  EXPECT_EQ(NET_LSS_DestroyClient(a), 0);
  EXPECT_EQ(NET_LSS_DestroyClient(a), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_HANDLE);
  EXPECT_EQ(NET_LSS_ClientSetParam(a, "Pool-Id", "1"), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_HANDLE);
  EXPECT_EQ(NET_LSS_DestroyClient(b), 0);
  EXPECT_EQ(NET_LSS_DestroyClient(-1), -1);
}

TEST(StorageClientTest, UnusableRecordsMakeNoClient) {
  EXPECT_EQ(NET_LSS_CreateClient(nullptr), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_PARAM);
  const struct {
    std::string ip;
    uint16_t port;
    int32_t type;
  } cases[] = {
      {"", 6011, 4},           {"localhost", 6011, 4},      {"300.1.2.3", 6011, 4}, {"127.0.0.2 ", 6011, 4},
      {"127.0.0.2", 0, 4},     {"127.0.0.2", 6011, 3},      {"::1", 6011, 4},
      {std::string(128, '1'), 6011, 4},  // a full field without terminator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client(c.ip, c.port, c.type), -1) << c.ip << ":" << c.port << " type " << c.type;
    EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_PARAM);
  }
}

TEST(StorageClientTest, ParametersAreCheckedByName) {
  const int h = client(kAddress, 6011);
  ASSERT_GE(h, 0);
  const struct {
    const char* name;
    const char* value;
    int result;
  } cases[] = {
      {"Pool-Id", "1", 0},
      {"Pool-Id", "a/b c", 0},
      {"Pool-Id", "", -1},
      {"Pool-Id", "..", -1},
      {"Pool-Id", "a//b", -1},
      {"File-Path", "/123.jpg", -1},
      {"File-Path", "x/./y", -1},
      {"File-Path", "a\r\nHost: evil", -1},
      {"File-Path", "123.jpg", 0},
      {"Access-Key", "ak", 0},
      {"Secret-Key", "", 0},
      {"Bucket", "other", -1},
      {nullptr, "x", -1},
      {"Pool-Id", nullptr, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NET_LSS_ClientSetParam(h, c.name, c.value), c.result)
        << (c.name ? c.name : "null") << "=" << (c.value ? c.value : "null");
  }
  EXPECT_EQ(NET_LSS_ClientSetParam(h, "Pool-Id", std::string(2000, 'p').c_str()), -1);
  NET_LSS_DestroyClient(h);
}

TEST(StorageClientTest, AnUploadWithoutAllItsPartsSendsNothing) {
  RawServer server(kAddress, 0, RawServer::kOk);
  ASSERT_TRUE(server.listening());
  const int h = client(kAddress, server.port());
  char answer[64];
  const char picture[] = "jpeg";
  // No parameters yet.
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, picture, 4), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_PARAM);
  EXPECT_STREQ(answer, "");
  NET_LSS_ClientSetParam(h, "Pool-Id", "1");
  NET_LSS_ClientSetParam(h, "File-Path", "123.jpg");
  NET_LSS_ClientSetParam(h, "Access-Key", "ak");
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, picture, 4), -1);  // no secret key
  NET_LSS_ClientSetParam(h, "Secret-Key", "sk");
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, picture, 0), -1);  // empty picture
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, nullptr, 4), -1);
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, 0, picture, 4), -1);
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, nullptr, 64, picture, 4), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_PARAM);
  EXPECT_EQ(server.connections(), 0);
  NET_LSS_DestroyClient(h);
}

TEST(StorageClientTest, TheAnswerIsCutToItsBufferAndAlwaysTerminated) {
  RawServer server(kAddress, 0, RawServer::kOk);
  ASSERT_TRUE(server.listening());
  const int h = readyClient(server.port());
  const std::string origin = "http://127.0.0.2:" + std::to_string(server.port());
  char answer[4096];
  ASSERT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, "jpeg", 4), 0);
  const std::string full = answer;
  EXPECT_EQ(full.substr(0, origin.size() + 27), origin + "/pss/DeviceGatewayAcsModel/");
  EXPECT_EQ(full.size(), origin.size() + 27 + 32 + 8);

  char small[11];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(NET_LSS_ClientDoUploadBuffer(h, small, 10, "jpeg", 4), 0);
  EXPECT_EQ(std::string(small), origin.substr(0, 9));
  EXPECT_EQ(small[10], 'x');  // nothing written past the size given
  NET_LSS_DestroyClient(h);
}

TEST(StorageClientTest, TheLastErrorBelongsToTheCallingThread) {
  EXPECT_EQ(NET_LSS_DestroyClient(123456), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_HANDLE);
  int other = 99;
  std::thread([&] { other = NET_LSS_GetLastError(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_HANDLE);
}

TEST(StorageClientTest, TheKeyedDigestIsHmacSha256InLowerCaseHex) {
  char out[255];
  ASSERT_EQ(NET_LSS_HAMSHA256("key", "The quick brown fox jumps over the lazy dog", out, sizeof out), 0);
  EXPECT_STREQ(out, "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  ASSERT_EQ(NET_LSS_HAMSHA256("", "", out, 65), 0);
  EXPECT_STREQ(out, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(NET_LSS_HAMSHA256("key", "data", out, 64), -1);  // no room for the terminator
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_BAD_PARAM);
  EXPECT_EQ(NET_LSS_HAMSHA256(nullptr, "data", out, sizeof out), -1);
}

TEST(StorageClientTest, OnlyAddressesOnTheOwnStoreAreDeletable) {
  const std::string origin = "http://127.0.0.2:6011";
  const struct {
    std::string url;
    const char* path;  // nullptr: refused
  } cases[] = {
      {origin + "/pss/1/0123/123.jpg", "/pss/1/0123/123.jpg"},
      {origin + "/pss/a%20b/c%2bd", "/pss/a%20b/c%2Bd"},
      {origin + "/pss/%41x/it's(1)", "/pss/Ax/it%27s%281%29"},
      {origin + "/pss/x", "/pss/x"},
      {"https://127.0.0.2:6011/pss/x", nullptr},
      {"HTTP://127.0.0.2:6011/pss/x", nullptr},
      {"http://localhost:6011/pss/x", nullptr},
      {"http://127.0.0.1:6011/pss/x", nullptr},
      {"http://127.0.0.2:60110/pss/x", nullptr},
      {"http://127.0.0.2:601/pss/x", nullptr},
      {"http://127.0.0.2:6011@127.0.0.3:6011/pss/x", nullptr},
      {"http://user@127.0.0.2:6011/pss/x", nullptr},
      {"http://127.0.0.2/pss/x", nullptr},
      {origin + "/other/x", nullptr},
      {origin + "/pss", nullptr},
      {origin + "/pss/", nullptr},
      {origin + "/pss/../x", nullptr},
      {origin + "/pss/x/..", nullptr},
      {origin + "/pss/%2e%2E/x", nullptr},
      {origin + "/pss/x//y", nullptr},
      {origin + "/pss/x%2Fy", nullptr},
      {origin + "/pss/x?acl", nullptr},
      {origin + "/pss/x#y", nullptr},
      {origin + "/pss/x y", nullptr},
      {origin + "/pss/x\r\nX-Injected: 1", nullptr},
      {origin + "/pss/x%0d%0aX-Injected:%201", nullptr},
      {origin + "/pss/x%zz", nullptr},
      {origin + "/pss/x%4", nullptr},
      {origin + "/pss/\xc3\xa9", nullptr},
      {origin + "/pss/" + std::string(9000, 'a'), nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    const bool ok = OxBase::LssObjectPath(origin, c.url.c_str(), &path);
    EXPECT_EQ(ok, c.path != nullptr) << c.url;
    EXPECT_EQ(path, c.path ? c.path : "unchanged") << c.url;
  }
  EXPECT_FALSE(OxBase::LssObjectPath(origin, nullptr, nullptr));
}

// Servers that do not behave: the call fails with a negative error and
// returns once the time-outs have run out at the latest.
TEST(StorageClientTest, MisbehavingServersFailTheRequest) {
  const struct {
    RawServer::Behaviour behaviour;
    int error;
  } cases[] = {
      {RawServer::kGarbage, NET_LSS_ERR_TRANSPORT},
      {RawServer::kCloseMidBody, NET_LSS_ERR_TRANSPORT},
  };
  for (const auto& c : cases) {
    RawServer server(kAddress, 0, c.behaviour);
    ASSERT_TRUE(server.listening());
    const int h = readyClient(server.port());
    char answer[4096];
    EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, "jpeg", 4), -1);
    EXPECT_EQ(NET_LSS_GetLastError(), c.error) << c.behaviour;
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(NET_LSS_ClientDoDelete(h, ("http://127.0.0.2:" + std::to_string(server.port()) + "/pss/x").c_str()),
              -1);
    EXPECT_EQ(NET_LSS_GetLastError(), c.error) << c.behaviour;
    NET_LSS_DestroyClient(h);
  }
}

TEST(StorageClientTest, ASilentServerTimesOutWithinTheRequestLimit) {
  RawServer server(kAddress, 0, RawServer::kSilent);
  ASSERT_TRUE(server.listening());
  const int h = readyClient(server.port());
  char answer[4096];
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, "jpeg", 4), -1);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_TIMEOUT);
  // The request limit is 10 s; generous slack for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(20));
  NET_LSS_DestroyClient(h);
}

TEST(StorageClientTest, NobodyListeningIsAConnectError) {
  const uint16_t port = s3test::freePort(kAddress);
  ASSERT_NE(port, 0);
  const int h = readyClient(port);
  char answer[4096];
  EXPECT_EQ(NET_LSS_ClientDoUploadBuffer(h, answer, sizeof answer, "jpeg", 4), -1);
  EXPECT_EQ(NET_LSS_GetLastError(), NET_LSS_ERR_CONNECT);
  NET_LSS_DestroyClient(h);
}

}  // namespace
