/*
 * Maps each site API method name to the short name of the request bean it is sent with, for
 * requestBeanOf to look up. The table is built on the first call and is read-only afterwards.
 * Several methods share one bean: getDescendantNodes and getDescendantNodesLight do, and so do
 * disableUserAccount and enableUserAccount.
 */
#include "server/method_table.h"

#include <map>

namespace vxa {

// Lookup is exact and case-sensitive, so "GetNode" or a name with a trailing space finds nothing.
// The returned pointer refers to a string literal and stays valid for the whole program.
const char* requestBeanOf(const std::string& method) {
  // A function-local static is initialised once, on the first call, even if several threads make
  // that call at the same moment. Each method name appears once as a key, so no entry of the
  // initializer list is dropped as a duplicate.
  static const std::map<std::string, const char*> kTable = {
      {"addUsersToTeamroom", "AddUsersToTeamroomRequestObject"},
      {"changeSitePassword", "ChangeSitePasswordRequestObject"},
      {"createFolder", "CreateFolderRequestObject"},
      {"createUser", "CreateUserRequestObject"},
      {"createTeamroom", "CreateTeamroomRequestObject"},
      {"deleteFile", "DeleteFileRequestObject"},
      {"deleteFolder", "DeleteFolderRequestObject"},
      {"deleteUserFromCorporateAccount", "DeleteUserFromCorporateAccountObject"},
      {"deleteTeamroom", "DeleteTeamroomRequestObject"},
      {"getNode", "GetNodeRequestObject"},
      {"getDescendantNodes", "GetDescendantNodesRequestObject"},
      {"getDescendantNodesLight", "GetDescendantNodesRequestObject"},
      {"getChildNodes", "GetChildNodesRequestObject"},
      {"getNodesForUser", "GetNodesForUserRequestObject"},
      {"getUserAccount", "NoArgsRequestObject"},
      {"getMembersForFid", "GetMembersForFidRequestObject"},
      {"loginUser", "LoginUserRequestObject"},
      {"logoutUser", "LogOutUserRequestObject"},
      {"moveFid", "MoveFidRequestObject"},
      {"deleteUser", "DeleteUserRequestObject"},
      {"publishFile", "PublishFileRequestObject"},
      {"publishVersionFile", "PublishFileRequestObject"},
      {"removeUsersFromTeamroom", "RemoveUsersFromTeamroomRequestObject"},
      {"retrieveFile", "RetrieveFileRequestObject"},
      {"searchForFiles", "SearchForFilesRequestObject"},
      {"searchForFolders", "SearchForFoldersRequestObject"},
      {"setFidProperties", "SetFidPropertiesRequestObject"},
      {"updateUserAccount", "UpdateUserAccountRequestObject"},
      {"setInvitedUserAuthority", "SetInvitedUserAuthorityRequestObject"},
      {"listMembersForFid", "ListMembersRequestObject"},
      {"lockFile", "LockFileRequestObject"},
      {"lostInvitation", "LostInvitationRequestObject"},
      {"sendLostPassword", "SendLostPasswordRequestObject"},
      {"disableUserAccount", "EnableDisableUserRequestObject"},
      {"enableUserAccount", "EnableDisableUserRequestObject"},
      {"addUserToCorporateAccount", "AddUserToCorporateAccountRequestObject"},
      {"savePrivateKey", "RsaKeyObject"},
      {"emailAllMembers", "EmailAllMembersRequestObject"},
      {"searchUserAccounts", "SearchUserAccountsRequestObject"},
      {"getVersionsForFid", "GetVersionsForFidRequestObject"},
      {"getAllUserAccounts", "SearchUserAccountsRequestObject"},
      {"getNodeEvents", "GetNodeEventRequestObject"},
      {"keepSessionAlive", "NoArgsRequestObject"},
  };
  auto it = kTable.find(method);
  // An unknown method gives null rather than an empty name, so callers must test the result before
  // using it. For example, "getNodes" is not a key and returns nullptr.
  return it == kTable.end() ? nullptr : it->second;
}

}  // namespace vxa
