// The run folder: one private folder of this process in the temporary folder
// ($TMPDIR/mk-run-*) that holds everything its engines may leave behind and
// the PDFs on their way to their places,
// locked while the run lives, and the removal of the folders of runs that
// have ended. Private to the bridge's files.
#pragma once

#include <string>
#include <vector>

namespace mk::automation::uno {


/// 128 random bits from the kernel, in 32 hexadecimal digits: a name that
/// nobody can guess. Empty when the kernel gives none.
std::string RandomName();

/// A new folder in the run folder, private to this user, named prefix and a
/// RandomName(). The run folder is opened (made and locked) for it when no
/// folder of the run is left. Empty, with errno set, when it cannot be made.
std::string MakeFolderInRun(const char* prefix);

/// The name of the file in a folder of the run that lists, one a line, the
/// sockets elsewhere (the office makes its pipes in /tmp) that go with it.
/// Whoever removes the folder, a later run's sweep or the guard of a killed
/// run included, removes them first.
constexpr const char kSocketList[] = "sockets";

/// Removes a folder of the run (made by MakeFolderInRun) and the sockets it
/// lists; the run folder goes once it holds nothing.
void RemoveFolderInRun(const std::string& folder);

/// A new folder in the run folder for a PDF on its way to its place
/// (MakeFolderInRun), kept by the run folder until RemoveStagingFolders:
/// the engines may all end before the run has placed its PDFs.
std::string MakeStagingFolder();

/// Removes the staging folders made so far: the run has placed, or given
/// up, every PDF in them.
void RemoveStagingFolders();

/// This process's run folder while it holds anything; empty when it holds
/// nothing.
std::string CurrentRunFolder();

/// Removes folder when it is the run folder of a run that has ended (named
/// as run folders are, this user's, its lock free); true once it is gone,
/// false while a live run holds it or when it is no run folder. For a
/// service whose call went away.
bool RemoveEndedRunFolder(const std::string& folder);

/// The run folder of a folder of the run.
std::string RunFolderOf(const std::string& folder_in_run);

/// Removes what runs that ended without removing their folders left behind
/// (a watchdog or Ctrl+C ends a run at once; a kill of mk and its guard ends
/// it anyhow): their folders and the sockets they list, and the folders that
/// a run killed while making its folder left (mk-new-*). Only folders of
/// this user are looked at.
void SweepLeftovers();

/// Removes the run folder folder and the sockets its folders list, unless a
/// live run holds its lock: a run is known to have ended when nobody holds
/// it, never by a process number. Only system calls, no allocation and no
/// lock of this process: the engine guard calls it from a copy of the
/// process made without exec.
void RemoveRunIfEnded(const char* folder);

/// Removes path and, if it is a folder, all below it, links not followed.
void RemoveTree(const std::string& path);

/// The room an engine should find in the temporary folder: a profile takes
/// under 1 MB, the rest is for a document's parts and its PDF.
constexpr long long kRoomForAnEngine = 8 << 20;

/// Why the temporary folder cannot take what an engine writes there
/// (kRoomForAnEngine bytes, or a file at all): "FOLDER: the system's text"
/// for a full, read-only or failing file system; empty when it can. For a
/// failure that the office does not explain: a full disk shows in it as a
/// damaged document or a PDF not written.
std::string TempFolderWriteFailure();

/// Whether error says that a file system is full or fails (not that a file
/// may not be written there).
bool IsFileSystemFailure(int error);

/// The names in folder, "." and ".." included; none when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

}  // namespace mk::automation::uno
