// Claims on the names of files that this process is about to write, so that
// runs writing into one folder never choose the same name: the protocol
// behind FileSystem::ClaimName. A claim is a hidden file beside the name it
// claims, which lives as long as the claim and is void once its process has
// ended, however it ended. name_claims-posix.cpp and name_claims-win32.cpp
// keep the claims; this header's free functions name the hidden files, the
// same way on every platform (name_claims.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files.h"

namespace mk::platform {

/// The claims of this process, for the real file system.
class NameClaims {
 public:
  virtual ~NameClaims() = default;
  /// FileSystem::ClaimName.
  virtual ClaimResult Claim(const std::string& path, std::string* reason) = 0;
  /// FileSystem::ReleaseClaim.
  virtual void Release(const std::string& path) = 0;
  /// FileSystem::DropClaimsNow.
  virtual void DropNow() = 0;

  /// files serves what the claims need to look at (listing a folder, what a
  /// link points to); it outlives the claims.
  static std::unique_ptr<NameClaims> CreateReal(FileSystem& files);
};

/// The part of a real file system that is the same on every platform: its
/// names are claimed through the claims of this process.
class ClaimingFileSystem : public FileSystem {
 public:
  ClaimResult ClaimName(const std::string& path, std::string* reason) final {
    return claims_->Claim(path, reason);
  }
  void ReleaseClaim(const std::string& path) final { claims_->Release(path); }
  void DropClaimsNow() final { claims_->DropNow(); }

 private:
  // The claims only keep the reference while the platform's part is built.
  std::unique_ptr<NameClaims> claims_ = NameClaims::CreateReal(*this);
};

/// The longest file name, in bytes, that folder takes (the current folder
/// when empty).
size_t LongestFileName(const std::string& folder);

/// The name of the hidden file that claims the file name name, at most
/// max_bytes long: "." + name + ".mk-claim" where that fits; else name is cut
/// and a hash of the whole of it put in the cut part's place, so that a
/// name that fits the file system is always claimable and two processes
/// always make the same claim file for one name.
std::string ClaimFileName(const std::string& name, size_t max_bytes);

/// Whether name is one that ClaimFileName gives.
bool IsClaimFileName(const std::string& name);

/// "." + name + suffix, at most max_bytes long: name is cut at the end
/// (never inside a UTF-8 sequence) where the whole would be longer.
std::string HiddenFileName(const std::string& name, const std::string& suffix, size_t max_bytes);

}  // namespace mk::platform
