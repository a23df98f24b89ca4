/*
 * Finds where this user's service listens, and connects to it only when everything there belongs
 * to the effective user: the folder must be a private directory, the socket entry a socket of this
 * user, and the connected peer this user. ConnectToService gives -1 on any failure, with no
 * reason.
 */
#include "platform/service/place.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/uno/run_folder.h"

namespace mk::service {

Place ServicePlace() {
  Place place;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime folder is used; otherwise the temp folder gets a name per user id, so
  // uid 1000 gives mk-1000.
  if (runtime && *runtime == '/') {
    place.folder = std::string(runtime) + "/mk";
  } else {
    place.folder = automation::uno::TempFolder() + "/mk-" + std::to_string(geteuid());
  }
  place.socket = place.folder + "/service";
  return place;
}

std::string FolderNotPrivate(const std::string& folder) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return automation::uno::ErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return "it is no folder";
  if (st.st_uid != geteuid()) return "another user owns it";
  if ((st.st_mode & 077) != 0) return "others may enter it";
  return "";
}

bool PeerIsThisUser(int fd) {
  struct ucred peer = {};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

int ConnectToService(const Place& place) {
  if (!FolderNotPrivate(place.folder).empty()) return -1;
  struct stat st;
  if (lstat(place.socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    return -1;
  }
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The zeroed address keeps its last byte as the terminator, so a name must be shorter than
  // sun_path.
  if (place.socket.size() >= sizeof address.sun_path) return -1;
  place.socket.copy(address.sun_path, place.socket.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !PeerIsThisUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace mk::service
