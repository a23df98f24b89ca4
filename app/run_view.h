// What a run shows of its documents beyond the console and the record: the
// preview of every PDF (--previews=FOLDER) and the sheet of the run
// (--sheet=FILE.html). The pictures are rendered on a thread of their own
// while the engines go on with the next documents; the sheet is rewritten
// whole as the run goes, at most about once a second (less often as it
// grows), and a last time however the run ends. Without the options none of
// this runs and nothing changes.
#pragma once

#include <string>

#include "app/report.h"

namespace mk::run_view {

/// The options, before the positional arguments.
struct Options {
  std::string previews_folder;  ///< --previews=FOLDER; empty without
  std::string sheet_path;       ///< --sheet=FILE.html; empty without
  bool overwrite = false;       ///< the run's overwrite flag, for the previews' names
};

/// Begins: checks that the previews folder exists and makes the sheet's
/// first version. False, with an English sentence in *error, when it cannot
/// (no renderer in this build, no such folder, a sheet that cannot be
/// created): the run then stops before its first document, as for a report
/// file that cannot be created.
bool Begin(const Options& options, std::string* error);

/// Whether either option was given.
bool Active();

/// Whether the record's lines carry the "preview" field (--previews).
bool PreviewsInRecord();

/// The record of the next document in source order. ticket names it for
/// run_record::NotePreview, which tells the preview of a done document when
/// PreviewsInRecord. Never waits: call AwaitRoom after.
void Tell(const DocumentRecord& record, int ticket);

/// Waits while the pictures to make are more than a few, so that they never
/// pile up far behind the documents.
void AwaitRoom();

/// Waits until every picture asked for is made (or one has taken too long),
/// so that the record tells each one.
void Drain();

/// The run has ended as ended after seconds: writes the sheet's last
/// version. False, with an English sentence in *error, when it could not be
/// written.
bool Close(RunEnd ended, double seconds, std::string* error);

/// The run is cut short: records in_turn, the document in turn (when its
/// source is not empty), and writes the sheet's last version at once, with
/// the pictures made so far. Takes no lock that the main thread may hold.
void Abandon(const DocumentRecord& in_turn, RunEnd ended, double seconds);

}  // namespace mk::run_view
