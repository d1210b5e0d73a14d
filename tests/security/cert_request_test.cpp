// Keys and certificate signing requests, checked by parsing the written
// files with OpenSSL.
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <oxconfigmgr/OxConfigMgr.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/cert_test_support.h"

namespace {

using OxConfigMgr::COpenSSLCertificate;
using OxConfigMgr::CertificateReq;
using oxtest::fileExists;
using oxtest::readFile;

class CertRequestTest : public oxtest::CertTest {};
class CertStartTest : public oxtest::WorkDirTest {};

TEST_F(CertRequestTest, WritesSignedRequestAndProtectedKeyOnce) {
  COpenSSLCertificate cert;
  CertificateReq req = oxtest::makeReq("DE", "s3cret \"quoted\"");
  cert.setCertificateReq(req);
  ASSERT_EQ(cert.generateReq(), 0);

  // The request verifies with its own key, is signed with SHA-1 and names
  // the subject in the fixed order.
  auto request = oxtest::parseReq(readFile(conf("certreq.pem")));
  ASSERT_TRUE(request);
  oxtest::PkeyPtr requestKey(X509_REQ_get_pubkey(request.get()));
  ASSERT_TRUE(requestKey);
  EXPECT_EQ(X509_REQ_verify(request.get(), requestKey.get()), 1);
  EXPECT_EQ(X509_REQ_get_signature_nid(request.get()), NID_sha1WithRSAEncryption);
  EXPECT_EQ(EVP_PKEY_get_bits(requestKey.get()), 2048);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(requestKey.get(), "e", &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
  EXPECT_EQ(oxtest::nameEntries(X509_REQ_get_subject_name(request.get())),
            (std::vector<std::string>{"C=DE", "ST=Bavaria", "L=Munich", "O=Example Gateways", "OU=Web",
                                      "CN=gw.example.test", "emailAddress=admin@example.test"}));

  // The key is enciphered under the password, which sits beside it; both
  // are private to the owner.
  const std::string keyPem = readFile(conf("cert.key"));
  EXPECT_NE(keyPem.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_FALSE(oxtest::parseKey(keyPem, "wrong"));
  auto key = oxtest::parseKey(keyPem, req.password);
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), requestKey.get()), 1);
  EXPECT_EQ(readFile(conf("key.pass")), req.password);
  EXPECT_EQ(oxtest::fileMode(conf("cert.key")), 0600u);
  EXPECT_EQ(oxtest::fileMode(conf("key.pass")), 0600u);

  // An existing request blocks the next one and changes nothing.
  const std::string requestPem = readFile(conf("certreq.pem"));
  EXPECT_EQ(cert.generateReq(), 516);
  EXPECT_EQ(readFile(conf("certreq.pem")), requestPem);
  EXPECT_EQ(readFile(conf("cert.key")), keyPem);

  // Reading it back fills only the key size and the subject.
  CertificateReq back;
  back.text1 = "kept";
  back.validity = 7;
  ASSERT_EQ(cert.getCertReq(back), 0);
  EXPECT_EQ(back.keyBits, 2048);
  EXPECT_EQ(back.text1, "kept");
  EXPECT_EQ(back.validity, 7);
  EXPECT_EQ(back.subject.country, "DE");
  EXPECT_EQ(back.subject.state, "Bavaria");
  EXPECT_EQ(back.subject.locality, "Munich");
  EXPECT_EQ(back.subject.organization, "Example Gateways");
  EXPECT_EQ(back.subject.organizationalUnit, "Web");
  EXPECT_EQ(back.subject.commonName, "gw.example.test");
  EXPECT_EQ(back.subject.email, "admin@example.test");
  // Nothing but the three files, no temporaries.
  EXPECT_EQ(confFiles().size(), 3u);

  // Deleting twice: 2 the second time; the key stays and a new request may
  // be made.
  EXPECT_EQ(cert.deleteCertReq(), 0);
  EXPECT_FALSE(fileExists(conf("certreq.pem")));
  EXPECT_EQ(cert.deleteCertReq(), 2);
  EXPECT_TRUE(fileExists(conf("cert.key")));
  EXPECT_EQ(cert.generateReq(), 0);
}

TEST_F(CertRequestTest, EmptyPasswordKeepsKeyInClearAndLooseFilesAreTightened) {
  ASSERT_EQ(::mkdir((dir() + "/nginx").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir() + "/nginx/conf").c_str(), 0755), 0);
  for (const char* name : {"cert.key", "key.pass"}) {
    oxtest::writeFile(conf(name), "old");
    ASSERT_EQ(::chmod(conf(name).c_str(), 0644), 0);
  }
  COpenSSLCertificate cert;
  CertificateReq req = oxtest::makeReq("DE", "");
  req.subject.state.clear();  // empty fields are left out
  req.subject.email.clear();
  cert.setCertificateReq(req);
  ASSERT_EQ(cert.generateReq(), 0);
  const std::string keyPem = readFile(conf("cert.key"));
  EXPECT_NE(keyPem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_TRUE(oxtest::parseKey(keyPem, ""));
  EXPECT_EQ(readFile(conf("key.pass")), "");
  EXPECT_EQ(oxtest::fileMode(conf("cert.key")), 0600u);
  EXPECT_EQ(oxtest::fileMode(conf("key.pass")), 0600u);
  auto request = oxtest::parseReq(readFile(conf("certreq.pem")));
  ASSERT_TRUE(request);
  EXPECT_EQ(oxtest::nameEntries(X509_REQ_get_subject_name(request.get())),
            (std::vector<std::string>{"C=DE", "L=Munich", "O=Example Gateways", "OU=Web", "CN=gw.example.test"}));
}

TEST_F(CertRequestTest, BadCountryIsRefusedBeforeAnythingIsWritten) {
  const char* const kBad[] = {"de", "dE", "D", "DEU", "", "D1", "1D", "D ", "\xc3\x84" "B", "D\n"};
  for (const char* country : kBad) {
    SCOPED_TRACE(testing::Message() << "country '" << country << "'");
    oxtest::LogCapture log;
    COpenSSLCertificate cert;
    CertificateReq req = oxtest::makeReq(country, "pw");
    cert.setCertificateReq(req);
    EXPECT_EQ(cert.generateReq(), 513);
    EXPECT_TRUE(log.has(5, "Error param"));
    EXPECT_TRUE(log.has(5, "generate cert req error!!"));
    EXPECT_FALSE(fileExists(conf("certreq.pem")));
    EXPECT_FALSE(fileExists(conf("cert.key")));
    EXPECT_FALSE(fileExists(conf("key.pass")));
  }
}

// Subject texts of any content either go into the request or are refused
// with 512, leaving no request file.
TEST_F(CertRequestTest, SubjectTextsOfAnyContent) {
  struct Case {
    std::string commonName;
    int result;
    std::string message;  // logged on refusal
  };
  const Case kCases[] = {
      {"quote \" and ' and \\ backslash", 0, ""},
      {"line\nbreak\r\ttab", 0, ""},
      {"caf\xc3\xa9 \xff\xfe", 0, ""},  // bytes taken as Latin-1 characters
      {"/CN=evil/O=x, C=US; <&>", 0, ""},
      {std::string(64, 'a'), 0, ""},
      {std::string(65, 'a'), 512, "add commonName failed!"},  // longer than a name may be
      {std::string(100000, 'x'), 512, "add commonName failed!"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.commonName.substr(0, 40));
    oxtest::LogCapture log;
    COpenSSLCertificate cert;
    CertificateReq req = oxtest::makeReq("DE", "pw");
    req.subject.commonName = c.commonName;
    cert.setCertificateReq(req);
    EXPECT_EQ(cert.generateReq(), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(log.has(5, "create ent error"));
      EXPECT_TRUE(log.has(5, c.message));
      EXPECT_FALSE(fileExists(conf("certreq.pem")));
      continue;
    }
    auto request = oxtest::parseReq(readFile(conf("certreq.pem")));
    ASSERT_TRUE(request);
    CertificateReq back;
    ASSERT_EQ(cert.getCertReq(back), 0);
    // ASCII comes back unchanged; other bytes come back as the UTF-8 of the
    // Latin-1 characters they were taken for.
    std::string expected;
    for (unsigned char ch : c.commonName) {
      if (ch < 0x80) {
        expected += static_cast<char>(ch);
      } else {
        expected += static_cast<char>(0xc0 | (ch >> 6));
        expected += static_cast<char>(0x80 | (ch & 0x3f));
      }
    }
    EXPECT_EQ(back.subject.commonName, expected);
    ASSERT_EQ(cert.deleteCertReq(), 0);
  }
}

TEST_F(CertRequestTest, DownloadCopiesTheRequestUpTo32768Bytes) {
  COpenSSLCertificate cert;
  std::vector<char> buffer(32768, '#');
  long length = -1;
  oxtest::LogCapture log;
  EXPECT_EQ(cert.downCertReq(buffer.data(), length), 514);
  EXPECT_TRUE(log.has(5, "cert req file not exist!"));

  CertificateReq req = oxtest::makeReq("DE", "pw");
  cert.setCertificateReq(req);
  ASSERT_EQ(cert.generateReq(), 0);
  const std::string pem = readFile(conf("certreq.pem"));
  ASSERT_EQ(cert.downCertReq(buffer.data(), length), 0);
  EXPECT_EQ(length, static_cast<long>(pem.size()));
  EXPECT_EQ(std::string(buffer.data(), pem.size()), pem);
  EXPECT_EQ(buffer[pem.size()], '\0');

  // Exactly 32768 bytes fit (no terminator then); one more does not.
  oxtest::writeFile(conf("certreq.pem"), std::string(32768, 'r'));
  std::vector<char> exact(32768 + 1, '#');
  ASSERT_EQ(cert.downCertReq(exact.data(), length), 0);
  EXPECT_EQ(length, 32768);
  EXPECT_EQ(std::string(exact.data(), 32768), std::string(32768, 'r'));
  EXPECT_EQ(exact[32768], '#');
  oxtest::writeFile(conf("certreq.pem"), std::string(32769, 'r'));
  std::fill(buffer.begin(), buffer.end(), '#');
  EXPECT_EQ(cert.downCertReq(buffer.data(), length), 514);
  EXPECT_EQ(length, 32769);
  EXPECT_TRUE(log.has(5, "read cert file failed!"));
  EXPECT_EQ(buffer[0], '#');

  // No buffer: refused, nothing touched.
  oxtest::writeFile(conf("certreq.pem"), pem);
  EXPECT_EQ(cert.downCertReq(nullptr, length), 514);
}

TEST_F(CertRequestTest, ReadingMissingGarbageOrFolderRequests) {
  COpenSSLCertificate cert;
  CertificateReq back;
  {
    oxtest::LogCapture log;
    EXPECT_EQ(cert.getCertReq(back), 514);
    EXPECT_TRUE(log.has(5, "[" + cert.getCertReqPath() + "]cert req file not exist!"));
  }
  ASSERT_EQ(::mkdir((dir() + "/nginx").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir() + "/nginx/conf").c_str(), 0755), 0);
  {
    oxtest::writeFile(conf("certreq.pem"), "-----BEGIN CERTIFICATE REQUEST-----\nnot base64\n");
    oxtest::LogCapture log;
    EXPECT_EQ(cert.getCertReq(back), 514);
    EXPECT_TRUE(log.has(5, "Error reading certificate  req in file!"));
  }
  ASSERT_EQ(::unlink(conf("certreq.pem").c_str()), 0);
  ASSERT_EQ(::mkdir(conf("certreq.pem").c_str(), 0755), 0);
  {
    oxtest::LogCapture log;
    EXPECT_EQ(cert.getCertReq(back), 514);
    EXPECT_TRUE(log.has(5, "Error get certificate req file!"));
    long length = 0;
    std::vector<char> buffer(32768);
    EXPECT_EQ(cert.downCertReq(buffer.data(), length), 514);
    EXPECT_EQ(cert.deleteCertReq(), 515);
    CertificateReq req = oxtest::makeReq("DE", "pw");
    cert.setCertificateReq(req);
    EXPECT_EQ(cert.generateReq(), 516);
  }
  EXPECT_EQ(back.keyBits, 0);
}

TEST_F(CertRequestTest, FailedWritesLeaveNoPartialFile) {
  // The request file cannot be renamed into place: the request fails with
  // the writing message; the key of that attempt is in place.
  oxtest::FaultEnv failRequest;
  failRequest.failOn(oxtest::FaultEnv::kRename, ENOSPC);
  failRequest.onlyPathsContaining("/certreq.pem");
  COpenSSLCertificate cert;
  CertificateReq req = oxtest::makeReq("DE", "pw");
  cert.setCertificateReq(req);
  {
    oxtest::ScopedEnv env(&failRequest);
    oxtest::LogCapture log;
    EXPECT_EQ(cert.generateReq(), 512);
    EXPECT_TRUE(log.has(5, "Error while writing request!"));
  }
  EXPECT_FALSE(fileExists(conf("certreq.pem")));
  EXPECT_TRUE(fileExists(conf("cert.key")));
  EXPECT_EQ(confFiles().size(), 2u);  // cert.key, key.pass: no temporaries

  // No file can be created at all: the key cannot be saved.
  ASSERT_EQ(::unlink(conf("cert.key").c_str()), 0);
  oxtest::FaultEnv fault;
  fault.failOn(oxtest::FaultEnv::kOpen, EACCES);
  {
    oxtest::ScopedEnv env(&fault);
    oxtest::LogCapture log;
    EXPECT_EQ(cert.generateReq(), 512);
    EXPECT_TRUE(log.has(5, " save rsa key create bio file error"));
    EXPECT_TRUE(log.has(5, "save RSA key failed!"));
    EXPECT_TRUE(log.has(5, "create RSA key failed!"));
    EXPECT_TRUE(log.has(5, "generate cert req error!!"));
  }
  EXPECT_FALSE(fileExists(conf("cert.key")));
  EXPECT_FALSE(fileExists(conf("certreq.pem")));

  // The password file alone fails: the key is written, the step fails.
  oxtest::FaultEnv failPassword;
  failPassword.failOn(oxtest::FaultEnv::kOpen, EACCES);
  failPassword.onlyPathsContaining("key.pass");
  {
    oxtest::ScopedEnv env(&failPassword);
    oxtest::LogCapture log;
    EXPECT_EQ(cert.generateReq(), 512);
    EXPECT_TRUE(log.has(5, "open key passwd file failure !"));
  }
  EXPECT_FALSE(fileExists(conf("certreq.pem")));
}

TEST_F(CertRequestTest, SaveKeyNeedsKeyAndPath) {
  COpenSSLCertificate cert;
  EXPECT_EQ(cert.saveRSAKey(nullptr, nullptr), 512);
  // The object's key is still empty: nothing can be encoded.
  oxtest::LogCapture log;
  EXPECT_EQ(cert.saveRSAKey(conf("cert.key").c_str(), nullptr), 512);
  EXPECT_TRUE(log.has(5, "passwd NULL save rsa key call PEM_write_bio_PrivateKey error"));
  EXPECT_FALSE(fileExists(conf("cert.key")));
  // A key of another size may be made directly.
  const unsigned char pw[] = "pw";
  ASSERT_EQ(cert.generateRSA(1024, conf("cert.key").c_str(), pw, 2), 0);
  auto key = oxtest::parseKey(readFile(conf("cert.key")), "pw");
  ASSERT_TRUE(key);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
  EXPECT_EQ(cert.generateRSA(-5, conf("cert.key").c_str(), pw, 2), 512);
}

TEST_F(CertRequestTest, SubjectEntityNeedsKnownFieldAndValue) {
  COpenSSLCertificate cert;
  oxtest::NamePtr name(X509_NAME_new());
  oxtest::LogCapture log;
  EXPECT_EQ(cert.addSubjectEntity(nullptr, "CN", "x"), 512);
  EXPECT_EQ(cert.addSubjectEntity(name.get(), nullptr, "x"), 512);
  EXPECT_EQ(cert.addSubjectEntity(name.get(), "CN", nullptr), 512);
  EXPECT_EQ(cert.addSubjectEntity(name.get(), "noSuchField", "x"), 512);
  EXPECT_TRUE(log.has(5, "concert nid error"));
  EXPECT_EQ(cert.addSubjectEntity(name.get(), "CN", "short"), 0);
  EXPECT_EQ(cert.addSubjectEntity(name.get(), "organizationName", "long name"), 0);
  EXPECT_EQ(oxtest::nameEntries(name.get()), (std::vector<std::string>{"CN=short", "O=long name"}));
}

TEST_F(CertStartTest, StartCreatesTheObjectWithoutFiles) {
  oxtest::copyFactory(dir());
  ASSERT_EQ(OX_ConfigMgr_Start(), 1);
  auto cert = OX_ConfigMgr_GetOpenSSLCert();
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert.get(), OX_ConfigMgr_GetOpenSSLCert().get());
  EXPECT_EQ(cert->getCertFliePath(), dir() + "/nginx/conf/cert.pem");
  EXPECT_EQ(cert->getCertReqPath(), dir() + "/nginx/conf/certreq.pem");
  EXPECT_EQ(cert->getCertKeyPath(), dir() + "/nginx/conf/cert.key");
  EXPECT_EQ(cert->getPasswdPath(), dir() + "/nginx/conf/key.pass");
  // A fresh installation has no key, password, request or certificate.
  EXPECT_FALSE(fileExists(dir() + "/nginx"));
  EXPECT_EQ(cert->checkCertLegal(), 517);
  EXPECT_EQ(cert->deleteCertFile(), 2);
  EXPECT_EQ(cert->deleteCertReq(), 2);
}

}  // namespace
