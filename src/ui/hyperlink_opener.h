#pragma once
// Opening a link target in the user's browser or mail program.
//
// GotoURL: the desktop opener ("xdg-open") is asked first. When it cannot be
// started or reports a failure, the browser command of $BROWSER is the
// fallback (the first entry of a ":"-separated list), cut at its "%1"
// placeholder with the URL appended (see browserCommand). The result follows
// the shell convention: above 32 is success, otherwise a code for
// hyperlinkErrorText. Targets that are not web or mail addresses are refused
// with kLinkTargetRefused before anything is started.

#include <chrono>
#include <string>

namespace vxa {

inline constexpr int kLinkOpened = 33;

struct LinkOpenerEnvironment {
  std::string desktopOpener = "xdg-open";
  std::string browser;  // the $BROWSER value; empty: no fallback
  // How long to wait for the desktop opener's verdict. One that is still
  // running then (some run the browser in the foreground) counts as success.
  std::chrono::milliseconds openerWait{3000};

  static LinkOpenerEnvironment fromProcess();
};

int gotoUrl(const std::string& url, const LinkOpenerEnvironment& environment);
int gotoUrl(const std::string& url);

// The shell code for a failed program start (errno).
int shellCodeForStartError(int error);

}  // namespace vxa
