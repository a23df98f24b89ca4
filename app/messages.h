// Every English text the front end writes, letter for letter (typos
// included): the help text, the summary, and the messages of the run and of
// the conversion step; the texts of why a document failed are the causes'
// (formats/causes.h). Line ends are added where the texts are written.
#pragma once

#include <string>

#include "settings/settings_keys.h"

namespace mk::messages {

/// The help text, one entry per line. Its first three lines open every run.
constexpr const char* kHelpLines[] = {
    "",
    "",
    "++++++++++++++++++++++++++++++++++++++++++++++++++++++++",
    "Information: Converts Sourcefiles to PDF!",
    "",
    "mk sourcefile [destinationpath] [RECURSIVE-Params = [false] (default) OR [true] ] "
    "[OVERWRITE-EXISTING FILES = [false] (default) OR [true] ]",
    "",
    "Notice: Please use an absolute path only for Sourcefile!",
    "Notice: Please close a destination path always with \"\\\" !",
    "Notice: Please save your connect/pdf settings in main application, first!",
    "",
    "",
    "Examples:",
    "mk c:\\temp\\test.doc",
    "mk c:\\temp\\*.txt",
    "mk c:\\temp\\*.* true",
    "mk c:\\temp\\*.doc c:\\documents\\ true",
};
constexpr int kHeaderLineCount = 3;

constexpr const char* kHelpRequest = "/?";
/// The other spellings of the help request, as command-line tools on Linux
/// take them: the same help text.
constexpr const char* kHelpRequestAliases[] = {"--help", "-h"};
/// The help request that tells this tool's own options after the help text.
constexpr const char* kLongHelpRequest = "--help";
/// This tool's own options, after the help text of --help.
constexpr const char* kOptionLines[] = {
    "",
    "Options, before the other arguments:",
    "--report=FILE   write a record of every document to FILE, one JSON object a line",
    "--exit-status   exit with 0 when every document converted, 2 when some failed,",
    "                3 when the time-out or Ctrl+C cut the run, 4 when the source",
    "                matched no document, 1 when anything else stopped the run",
    "--progress      write the status of a batch to standard error every few seconds,",
    "                a plain line for logs: documents done and failed of the total,",
    "                engines busy, the rate and the time to go",
    "--no-progress   show no status; without either option a batch of more than one",
    "                document keeps its status in one line on standard error when",
    "                that is a terminal",
    "--previews=FOLDER  write a picture of every PDF's first page into FOLDER, a PNG",
    "                512 pixels on its longer side named after the PDF (POSIX)",
    "--sheet=FILE.html  write one HTML page of the run: a tile for each document",
    "                with its picture, the failures first, substituted fonts marked;",
    "                rewritten as the run goes (POSIX)",
    "--serve         keep warm office engines for this user's calls until ended",
    "                (POSIX); a call converts on them while the service runs,",
    "                unless MK_OWN_ENGINES=1 is set",
};
constexpr const char* kVersionRequest = "--version";
/// The one line --version prints; MK_VERSION is the project's version.
constexpr const char* kVersionLine = "mk " MK_VERSION;
constexpr const char* kHelpHint = "For help, run mk.exe with parameter \"/?\"";

// Summary.
constexpr const char* kDestinationMissing = "The destination path does not exists - exit now!";
constexpr const char* kDestinationIs = "Destination for PDFs: ";
constexpr const char* kRecursiveIs = "Convert recursive is set to: ";
constexpr const char* kOverwriteIs = "Overwrite existing PDF-Files: ";

constexpr const char* kNoSettingsFile = "Information: No INI-File mk.ini found. Exit now!";

// The conversion step.
constexpr const char* kConvertPrefix = "Convert ";
constexpr const char* kConvertSuffix = " to PDF";
/// The line of an unsupported source without an extension; with one, the
/// line is its cause's text.
constexpr const char* kNoExtension =
    "Information: Please only select files you would like to convert to pdf inside the folder! "
    "Notice: Files must have a supported filetype for converting to pdf!";
constexpr const char* kDone = "...done.\r\n";
constexpr const char* kFailed = "...failed.\r\n";
constexpr const char* kErrorPrefix = "Error: ";

/// The error class of a PDF that no name could be found for.
constexpr const char* kConversionErrorClass = "EConversionError";

/// An option of this tool's own that lacks its value.
inline std::string OptionNeedsValue(const std::string& option,
                                    const std::string& value = "FILE") {
  return option + " needs a value: " + option + "=" + value;
}

/// An Engines value that the run cannot use; count engines serve instead.
inline std::string EnginesValueIgnored(const std::string& value, int count) {
  return "mk: warning: Engines=" + value +
         " in the settings file is not a whole number from 1 to " +
         std::to_string(settings::kMostEngines) + "; " + std::to_string(count) +
         (count == 1 ? " engine is" : " engines are") + " used.\r\n";
}

/// A settings file that exists but cannot be read stops the run: defaults
/// in its place could drop the encryption or the permissions it asks for.
inline std::string SettingsFileUnreadable(const std::string& path) {
  return "Error: The settings file " + path + " cannot be read. Exit now!";
}

/// The report on standard error of an error that ends the run.
inline std::string RunAborted(const std::string& class_name, const std::string& message) {
  return "mk: the run was aborted by an error of class " + class_name + ": " + message + "\r\n";
}

}  // namespace mk::messages
