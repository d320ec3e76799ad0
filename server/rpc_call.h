#pragma once
// What a method handler receives: the request, the caller's session and
// account (for every method but loginUser), and the shared service parts.
// A handler fills answer with a bean document (or sets answerStream) and
// returns true, or returns false with a message for the exception answer;
// a refused call changes nothing.

#include <functional>
#include <memory>
#include <string>

#include "server/account_store.h"
#include "server/node_array_stream.h"
#include "server/request_document.h"
#include "server/server_config.h"
#include "server/session_store.h"
#include "server/site_storage.h"
#include "server/ticket_store.h"

namespace vxa {

struct ServiceContext {
  SiteStorage& storage;
  TicketStore& tickets;
  const ServerConfig& config;
  Clock clock;
};

struct RpcCall {
  explicit RpcCall(const RequestDocument& r) : request(r) {}

  const RequestDocument& request;
  int64_t now = 0;
  SessionRecord session;
  AccountRecord account;
  // Set when the request came encrypted: answers and file bytes are then
  // scrambled with the call password.
  bool encrypted = false;
  std::string callPassword;
  // Set by a handler instead of the answer text for a node list: the answer
  // is then written from it as it is sent.
  std::shared_ptr<NodeArrayStream> answerStream;
};

using MethodHandler = std::function<bool(RpcCall& call, std::string& answer, std::string& err)>;

}  // namespace vxa
