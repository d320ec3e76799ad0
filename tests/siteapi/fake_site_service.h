#pragma once
// The server side of the site API, scripted for client tests: answers RPC
// calls by method name from a table of answer documents, takes uploads and
// serves downloads, and plays the encryption when given a key.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripted_server.h"
#include "test_rsa_key.h"

namespace vxa::test {

struct ReceivedCall {
  std::string method;    // from "SITEAPI.<method>"
  std::string document;  // the request document, decrypted when needed
  std::string password;  // its "generatedPassword"
  std::string from;
};

class FakeSiteService {
 public:
  // The upload ticket that publishFile answers carry unless set otherwise.
  static constexpr std::string_view kUploadTicket = "T-1";

  // With a key the service answers the key servlet and expects encrypted
  // requests; without one, plain requests.
  explicit FakeSiteService(const TestRsaKey* key = nullptr);

  std::string hostText() const { return server_.hostText(); }
  ScriptedServer& server() { return server_; }

  // Answer document for a method (default: an empty bean).
  void setAnswer(const std::string& method, const std::string& document);
  // Raw answer of the RPC servlet, sent as it stands (no gzip, no XOR).
  void setRawRpcAnswer(std::optional<std::string> raw);
  void setKeyAnswer(std::string document);
  void setUploadAnswer(std::string answer);
  // Bytes of the download servlet's answer, before scrambling.
  void setDownload(std::string bytes, bool asException = false);
  void setDownloadRaw(std::string chunk);  // a whole raw HTTP answer

  std::vector<ReceivedCall> calls() const;
  std::vector<ScriptedRequest> requestsTo(const std::string& path) const;
  // Upload body with the file part unscrambled by the call's password.
  std::string lastUploadPlain() const;

 private:
  ScriptedReply handle(const ScriptedRequest& request);

  const TestRsaKey* key_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::optional<std::string> rawRpcAnswer_;
  std::string keyAnswer_;
  std::string uploadAnswer_ = "1234";
  std::string download_;
  bool downloadException_ = false;
  std::optional<std::string> downloadRaw_;
  std::vector<ReceivedCall> calls_;
  std::string lastUploadPlain_;
  ScriptedServer server_;
};

// "<name>N</name>...<value>V</value>" value of the first member named N.
std::optional<std::string> memberValue(const std::string& document, const std::string& name);
// An answer document holding simple members.
std::string answerDocument(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace vxa::test
