#include "engine/settings_defaults.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace vxa {
namespace {

const std::string kServiceUrlBase = std::string("https://") + kDefaultServiceHost;
const std::string kMakerUrlBase = std::string("http://") + kMakerWebHost;

// Shown by the About dialog; "\n" pairs become line breaks there.
const char* const kLegalNotice =
    "Nimbrel Sync Engine\\n"
    "Copyright (C) Corvane Networks. All rights reserved.\\n\\n"
    "This program keeps a folder of your computer in step with your account "
    "on the Nimbrel file-storage service. Use of the service is subject to "
    "its terms of use.";

}  // namespace

void applyDefaultSettings(SettingsStore& s, bool keepPersonal, const DefaultsEnvironment& env) {
  s.writeText("AboutVXAMessage", kLegalNotice, true);

  s.writeText("AboutVXAText", "Visit Corvane Networks", false);
  s.writeText("AboutVXAURL", std::string(kMakerWebHost) + "/retail/sync.jsp", false);
  s.writeText("AccountInfoLinkText", "View Account Details...", false);
  s.writeText("AccountInfoMessage", "Corvane Nimbrel account expired or at full capacity", false);
  s.writeText("AccountInfoURL",
              kServiceUrlBase + "/servlet/XmlServlet?pnc=/stylesheets/html/html.xsl&FID=0&action=13", false);
  s.writeText("CreateAccountLinkText", "Create a New Account", false);
  s.writeText("CreateAccountURL",
              kServiceUrlBase + "/servlet/XmlServlet?fid=0&pnc=/stylesheets/html/html.xsl&action=c", false);
  s.writeFlag("Encryption", false, false);
  s.writeText("Explore", "xdg-open %s", false);
  s.writeText("DocumentationURL", kMakerUrlBase + "/retail/sync/", false);

  s.writeText("InstallDir", env.installDir, false);
  s.writeText("LogFile", joinPath(joinPath(stateHome(), "nimbrel"), "NetSyncLog.wlg"), false);

  if (!keepPersonal) {
    s.writeFlag("CreateLogFile", false, false);
    s.writeText("LoginID", "", false);
    s.writeText("Password", "", false);
    s.writeText("RootDir", joinPath(env.documentsDir, "Corvane Nimbrel"), false);
    // Customise the home folder that is now configured, when it is new.
    std::string root;
    struct stat st;
    if (s.readText("RootDir", root) && !root.empty() && ::stat(root.c_str(), &st) != 0 &&
        env.customiseHomeFolder) {
      env.customiseHomeFolder(root);
    }
    s.writeNumber("Synchronize", 3600, false);
  }

  s.writeText("RequestAssistanceLinkText", "Request Assistance", false);
  s.writeText("RequestAssistanceURL",
              "mailto:support@corvane.example?SUBJECT=Nimbrel%20Sync%20Engine%20Help", false);
  s.writeText("ServerInfoLinkText", "What's wrong with the Nimbrel Server?", false);
  s.writeText("ServerInfoMessage", "Synchronization server not available", false);
  s.writeText("ServerInfoURL", kMakerUrlBase + "/retail/sync/status/", false);
  s.writeText("SiteName", "nimbrel", false);
  s.writeText("Title", "Corvane Nimbrel Sync Engine", false);
  s.writeText("URL", kDefaultServiceHost, false);
}

void loadDefaultsAtStartup(SettingsStore& s, const DefaultsEnvironment& env) {
  bool keepPersonal = !s.exists("DocumentationURL");
  bool updated = false;
  if (s.readFlag("EngineUpdated", updated)) {
    keepPersonal = updated;
    s.remove("EngineUpdated");
  } else if (s.exists("EngineUpdated")) {
    s.remove("EngineUpdated");
  }
  // The very first start (nothing stored) needs a home folder too: only
  // after a self-update are the personal values left as they are.
  if (keepPersonal && !updated && !s.exists("RootDir")) keepPersonal = false;
  if (keepPersonal || !s.exists("RootDir")) applyDefaultSettings(s, keepPersonal, env);

  // The install folder is the folder of the running program at every start,
  // so that a copied or moved vxa reads its own init.roo.
  std::string stored;
  if (!env.installDir.empty() && (!s.readText("InstallDir", stored) || stored != env.installDir))
    s.writeText("InstallDir", env.installDir);
}

}  // namespace vxa
