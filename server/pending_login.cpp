/*
 * Holds a login call until a login thread calls finish. finish checks the password through
 * AccountMethods, reports the outcome to the throttle and returns the answer, sealed when the call
 * was encrypted. refuse answers with the busy error and makes no check.
 */
#include "server/pending_login.h"

#include "server/answer_writer.h"
#include "server/sealed_answer.h"

namespace vxa {

PendingLogin::PendingLogin(AccountMethods& accounts, LoginThrottle* throttle, LoginRequest request,
                           std::string address, std::optional<std::string> sealWith,
                           LoginThrottle::Time checkAt)
    : accounts_(accounts),
      throttle_(throttle),
      request_(std::move(request)),
      address_(std::move(address)),
      sealWith_(std::move(sealWith)),
      checkAt_(checkAt) {}

std::string PendingLogin::seal(const std::string& text) const {
  // With no call password the text goes back unchanged.
  return sealWith_ ? sealedAnswer(text, *sealWith_) : text;
}

std::string PendingLogin::finish() {
  std::string answer, err;
  bool passwordRefused = false;
  const bool ok = accounts_.completeLogin(request_, answer, passwordRefused, err);
  if (throttle_ != nullptr && ok) {
    throttle_->succeeded(request_.login, address_);
  } else if (throttle_ != nullptr && passwordRefused) {
    throttle_->failed(request_.login, address_, std::chrono::steady_clock::now());
  }
  return seal(ok ? answer : AnswerWriter::exception(err));
}

std::string PendingLogin::refuse() const { return seal(AnswerWriter::exception(kServerBusy)); }

}  // namespace vxa
