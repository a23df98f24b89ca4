# Helpers of the shell tests that run Windows programs of the build under
# Wine: sourced, not run. The caller's environment names the Wine prefix.

# The Windows form of a Unix path: Wine shows the Unix root as drive Z:.
winpath() {
  local path=$1
  printf 'Z:%s' "${path//\//\\}"
}

readonly kShellFolders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

# Points the user's application-data folder (CSIDL_APPDATA) at a folder.
set_appdata() {
  timeout 60 wine reg add "$kShellFolders" /v AppData /t REG_EXPAND_SZ /d "$(winpath "$1")" /f >/dev/null 2>&1
}

# Gives the prefix its own application-data folder back.
reset_appdata() {
  timeout 60 wine reg add "$kShellFolders" /v AppData /t REG_EXPAND_SZ \
    /d '%USERPROFILE%\AppData\Roaming' /f >/dev/null 2>&1
}
