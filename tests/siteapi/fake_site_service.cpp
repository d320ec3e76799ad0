/*
 * Implements the scripted site service. Each request the ScriptedServer receives goes through
 * handle under mutex_, which routes it by path to the key, upload, download or RPC branch. RPC
 * calls are decrypted and gunzipped when a key is set, recorded in calls_, and answered from
 * answers_; publishFile otherwise gets a ticket answer and any other method an empty bean. Upload
 * and download bytes are scrambled with the password of the most recently recorded RPC call. The
 * setters and readers take the same mutex_ as handle.
 */
#include "fake_site_service.h"

namespace vxa::test {

namespace {
constexpr char kRpc[] = "/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet";
constexpr char kKey[] = "/servlet/viruraved.xmlsiteapi2.servlets.SaveServerKeyServlet";
constexpr char kUpload[] = "/servlet/viruraved.xmlsiteapi2.servlets.PublishFile";
constexpr char kDownload[] = "/servlet/viruraved.xmlsiteapi2.servlets.RetrieveFile";

// Wraps the body in a single chunk through httpAnswer.
ScriptedReply reply(const std::string& body) {
  ScriptedReply r;
  r.chunks = {httpAnswer(body)};
  return r;
}
}  // namespace

// Takes the first "<value>" after the name, even when it belongs to a later member.
// "<name>a</name><value>x</value>" gives "x"; 7 is the length of "<value>".
std::optional<std::string> memberValue(const std::string& document, const std::string& name) {
  size_t at = document.find("<name>" + name + "</name>");
  if (at == std::string::npos) return std::nullopt;
  size_t v = document.find("<value>", at);
  size_t e = document.find("</value>", v);
  if (v == std::string::npos || e == std::string::npos) return std::nullopt;
  return document.substr(v + 7, e - v - 7);
}

// Every member is typed java.lang.String; an empty list gives a bean with no members.
std::string answerDocument(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string doc = "<newobject>\n  <bean name=\"viruraved.xmlsiteapi2.remoteobjects.Answer\">\n";
  for (const auto& [name, value] : members)
    doc += "    <member>\n      <name>" + name +
           "</name>\n      <type>java.lang.String</type>\n      <value>" + value +
           "</value>\n    </member>\n";
  return doc + "  </bean>\n</newobject>\n";
}

FakeSiteService::FakeSiteService(const TestRsaKey* key)
    : key_(key), server_([this](const ScriptedRequest& r) { return handle(r); }) {
  // Without a key, keyAnswer_ stays empty until setKeyAnswer.
  if (key_)
    keyAnswer_ = answerDocument({{"publicKey", key_->keyText()}});
}

void FakeSiteService::setAnswer(const std::string& method, const std::string& document) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[method] = document;
}
void FakeSiteService::setRawRpcAnswer(std::optional<std::string> raw) {
  std::lock_guard<std::mutex> lock(mutex_);
  rawRpcAnswer_ = std::move(raw);
}
void FakeSiteService::setKeyAnswer(std::string document) {
  std::lock_guard<std::mutex> lock(mutex_);
  keyAnswer_ = std::move(document);
}
void FakeSiteService::setUploadAnswer(std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadAnswer_ = std::move(answer);
}
void FakeSiteService::setDownload(std::string bytes, bool asException) {
  std::lock_guard<std::mutex> lock(mutex_);
  download_ = std::move(bytes);
  downloadException_ = asException;
}
void FakeSiteService::setDownloadRaw(std::string chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  downloadRaw_ = std::move(chunk);
}

std::vector<ReceivedCall> FakeSiteService::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Keeps the server's recorded requests for one path, in their order.
std::vector<ScriptedRequest> FakeSiteService::requestsTo(const std::string& path) const {
  std::vector<ScriptedRequest> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

std::string FakeSiteService::lastUploadPlain() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastUploadPlain_;
}

ScriptedReply FakeSiteService::handle(const ScriptedRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (request.path == kKey) return reply(keyAnswer_);
  // Empty before any RPC call has been recorded.
  const std::string password = calls_.empty() ? std::string() : calls_.back().password;
  if (request.path == kUpload) {
    // The body is the ticket handed out by publishFile, then the file bytes.
    if (request.body.compare(0, kUploadTicket.size(), kUploadTicket) != 0) return reply("EXCEPTION bad ticket");
    std::string file = request.body.substr(kUploadTicket.size());
    lastUploadPlain_ = key_ ? xorWithKey(file, password) : file;
    return reply(uploadAnswer_);
  }
  if (request.path == kDownload) {
    // A raw download takes precedence over the exception flag and scrambling, and is sent without
    // httpAnswer.
    if (downloadRaw_) {
      ScriptedReply r;
      r.chunks = {*downloadRaw_};
      return r;
    }
    // An exception answer is sent unscrambled.
    if (downloadException_) return reply(download_);
    return reply(key_ ? xorWithKey(download_, password) : download_);
  }
  if (request.path != kRpc) return reply("");
  ReceivedCall call;
  call.from = request.from;
  if (key_) {
    std::string compressed;
    // An undecryptable body is answered without recording a call.
    if (!key_->decryptBlocks(request.body, &compressed)) return reply("undecryptable");
    call.document = gunzipBytes(compressed);
  } else {
    call.document = request.body;
  }
  size_t m = call.document.find("SITEAPI.");
  // The method runs from after "SITEAPI." (8 characters) to the next '<'; "SITEAPI.loginUser</"
  // gives "loginUser".
  if (m != std::string::npos)
    call.method = call.document.substr(m + 8, call.document.find('<', m) - m - 8);
  call.password = memberValue(call.document, "generatedPassword").value_or("");
  calls_.push_back(call);
  // A raw answer replaces the table and skips gzip and XOR, but the call is still recorded.
  if (rawRpcAnswer_) return reply(*rawRpcAnswer_);
  auto it = answers_.find(call.method);
  std::string answer = it != answers_.end() ? it->second
                       : call.method == "publishFile" ? answerDocument({{"ticket", std::string(kUploadTicket)}})
                                                      : answerDocument({});
  // The answer is gzipped, then XORed with the password of the call it answers.
  if (key_) answer = xorWithKey(gzipBytes(answer), call.password);
  return reply(answer);
}

}  // namespace vxa::test
