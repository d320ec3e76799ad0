/*
 * Implements the account calls of the site protocol on the shared ServiceContext. Login runs in
 * two steps: readLogin copies the arguments and the call time into a LoginRequest, and
 * completeLogin authenticates, settles the machine id and opens a session. The other three methods
 * rely on the dispatcher's session check, which has already filled call.account and call.session.
 * Each answer is an AnswerWriter bean, and each method returns false only when storage reports an
 * error.
 */
#include "server/account_methods.h"

#include <climits>

#include "server/answer_writer.h"

namespace vxa {

// A ResultObject bean whose "result" member is true.
std::string okAnswer() { return AnswerWriter::bean("ResultObject", {BeanMember::boolean("result", true)}); }

bool AccountMethods::readLogin(const RpcCall& call, LoginRequest& out, std::string& err) {
  const RequestDocument& req = call.request;
  bool haveMachine = false;
  out.now = call.now;
  // The && chain stops at the first missing or invalid argument, leaving its message in err.
  // machineid may be absent, and haveMachine is not used further. A machine left empty is given a
  // fresh id later, by ensureMachine.
  return req.text("userLoginid", out.login, err) && req.text("userPassword", out.password, err) &&
         req.optionalText("machineid", out.machine, haveMachine, err);
}

bool AccountMethods::completeLogin(LoginRequest& request, std::string& answer, bool& passwordRefused,
                                   std::string& err) {
  passwordRefused = false;
  AccountRecord account;
  // Only the authenticate failure sets passwordRefused. A later storage failure returns false with
  // the flag still cleared, so callers can tell a refused password from a server error.
  if (!ctx_.storage.accounts().authenticate(request.login, request.password, account, err)) {
    passwordRefused = true;
    return false;
  }
  SessionRecord session;
  // ensureMachine may write a newly generated id into request.machine, so the session and the
  // "machineid" member both carry the id that was actually registered.
  if (!ctx_.storage.accounts().ensureMachine(account.id, request.machine, request.now, err) ||
      !ctx_.storage.sessions().openSession(account.id, request.machine, request.now, session, err)) {
    return false;
  }
  // The session id goes out under two member names with the same value.
  answer = AnswerWriter::bean("LoginSession", {BeanMember::text("sessionid", session.id),
                                               BeanMember::text("jsessionid", session.id),
                                               BeanMember::text("machineid", request.machine),
                                               BeanMember::boolean("adminSession", false)});
  return true;
}

bool AccountMethods::keepSessionAlive(RpcCall&, std::string& answer, std::string&) {
  // The dispatcher's session check already moved the expiry on.
  answer = okAnswer();
  return true;
}

bool AccountMethods::getUserAccount(RpcCall& call, std::string& answer, std::string&) {
  // The account as the session check read it, with its used space.
  const AccountRecord& a = call.account;
  // Only the available figure is clamped: with quota 100 and used 150 it is 0, while quotaUsed
  // still reports 150.
  const int64_t used = a.used;
  const int64_t available = a.quota > used ? a.quota - used : 0;
  // An account without an expiry is reported as expiring at INT32_MAX, and accountState is true
  // until expiredAt(now) holds.
  answer = AnswerWriter::bean(
      "UserAccountObject",
      {BeanMember::date("accountExpirationDate", a.expires.value_or(INT32_MAX)),
       BeanMember::boolean("accountState", !a.expiredAt(call.now)),
       BeanMember::integer("accountType", 0), BeanMember::text("emailAddress", a.email),
       BeanMember::text("firstName", a.firstName), BeanMember::text("lastName", a.lastName),
       BeanMember::text("loginid", a.login), BeanMember::boolean("paidAccount", false),
       BeanMember::boolean("promptToLockFiles", false), BeanMember::integer("publishMode", 0),
       BeanMember::longValue("quotaUsed", used), BeanMember::longValue("quotaAvailable", available),
       BeanMember::longValue("totalQuota", a.quota), BeanMember::integer("userCount", 1),
       BeanMember::integer("uid", a.id)});
  return true;
}

bool AccountMethods::logoutUser(RpcCall& call, std::string& answer, std::string&) {
  // The session to close is the one the dispatcher's check matched for this call.
  ctx_.storage.sessions().closeSession(call.session.id);
  answer = okAnswer();
  return true;
}

}  // namespace vxa
