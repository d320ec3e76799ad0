#pragma once
// Per-user and per-program locations, and the path helpers the engine uses.
// The engine joins paths with the one separator below; nothing is normalised
// and every comparison stays byte-wise and case-sensitive.

#include <string>

namespace vxa {

inline constexpr char kPathSeparator = '/';

// $HOME, else the password database entry of the user.
std::string homeDir();
// $XDG_CONFIG_HOME, else ~/.config.
std::string configHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string dataHome();
// $XDG_STATE_HOME, else ~/.local/state.
std::string stateHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string cacheHome();
// $XDG_RUNTIME_DIR, else the folder nimbrel-<uid> in tempDir() (created
// with mode 0700 when missing). runtimeDirProblem() tells whether it may be
// used.
std::string runtimeDir();
// Empty when runtimeDir() may hold the engine's lock and control socket;
// else a sentence saying why not. $XDG_RUNTIME_DIR must name a folder the
// user can write to. The fallback folder sits in a folder that everybody
// can write to, so another user may have made it first: it must be a real
// folder (not a link) that belongs to the user and has mode 0700.
std::string runtimeDirProblem();
// $TMPDIR, else /tmp; never ends in a separator.
std::string tempDir();
// The user's documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs,
// else ~/Documents. The folder is not created.
std::string documentsDir();
// Full path of the running program, and its folder (the install folder).
std::string programPath();
std::string programDir();

// folder + separator + name.
std::string joinPath(const std::string& folder, const std::string& name);
// The text before the last separator (empty when there is none).
std::string parentPath(const std::string& path);
// The text after the last separator (the whole path when there is none).
std::string leafName(const std::string& path);

}  // namespace vxa
