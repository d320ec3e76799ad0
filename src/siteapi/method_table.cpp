/*
 * Maps each site API method name to the short name of its request bean, using a static sorted
 * table that is built once, on the first call. Several methods share one bean: getDescendantNodes
 * and getDescendantNodesLight, publishFile and publishVersionFile, enableUserAccount and
 * disableUserAccount, searchUserAccounts and getAllUserAccounts. getUserAccount and
 * keepSessionAlive both use NoArgsRequestObject.
 */
#include "siteapi/method_table.h"

#include <map>

namespace vxa {

std::optional<std::string_view> requestBeanFor(std::string_view method) {
  // The transparent comparator std::less<> lets find take the caller's string_view directly, with
  // no std::string built. The function-local static is initialised once, even when the first calls
  // come from several threads.
  static const std::map<std::string_view, std::string_view, std::less<>> table = {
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
  // The match is exact and case-sensitive: "LoginUser" or "loginUser " gives nullopt.
  auto it = table.find(method);
  if (it == table.end()) return std::nullopt;
  // The view refers to a string literal, so it stays valid for the whole program after the call
  // returns.
  return it->second;
}

}  // namespace vxa
