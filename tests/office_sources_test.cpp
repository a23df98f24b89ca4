// The built mk with the real office suite on sources that are not what they
// should be: empty, damaged, of another kind than their name says, protected
// by a password, unreadable or read-only for the user who runs mk. Each
// failure names its cause, and no PDF is left for it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/automation.h"
#include "platform/automation_call.h"
#include "platform/file_url.h"
#include "platform/services.h"
#include "tests/office_test.h"

namespace mk::testing {
namespace {

using automation::CallMethod;
using automation::PutProperty;
using automation::Variant;

std::string Failed(const std::string& path, const std::string& cause) {
  return "Convert " + path + " to PDF...failed.\r\nError: The document " + path + " " + cause +
         "\r\n";
}

constexpr const char kEmpty[] = "is empty";
constexpr const char kDamaged[] = "is damaged or not a document of the type its name says";
constexpr const char kPassword[] = "is protected by a password";
constexpr const char kUnreadable[] = "cannot be read (no permission to read it)";

std::string RandomBytes(size_t count) {
  std::mt19937 random(11);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::vector<std::string> Pdfs(const std::string& folder) {
  std::vector<std::string> pdfs;
  for (const auto& name : FolderEntries(folder)) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) pdfs.push_back(name);
  }
  return pdfs;
}

class OfficeSourcesTest : public OfficeTest {
 protected:
  /// A copy of sample stored by the office itself under filter, with an
  /// open password.
  void SaveWithPassword(const std::string& sample, const std::string& target,
                        const std::string& filter) {
    const std::string source = CopySample(sample, dir_.path(), "plain-" + sample);
    platform::objects().InitializeThread();
    {
      Variant manager = automation::CreateObject(automation::kServiceManagerClassId);
      Variant desktop, document;
      CallMethod(manager, "createInstance", {Variant::Text("com.sun.star.frame.Desktop")},
                 &desktop);
      Variant load_args = Variant::Array({Property(manager, "Hidden", Variant::Bool(true))});
      CallMethod(desktop, "loadComponentFromURL",
                 {Variant::Text(platform::FileUrl(source)), Variant::Text("_blank"),
                  Variant::Int32(0), Variant::VariantRef(&load_args)},
                 &document);
      Variant store_args = Variant::Array({Property(manager, "FilterName", Variant::Text(filter)),
                                           Property(manager, "Password", Variant::Text("secret"))});
      CallMethod(document, "storeToURL",
                 {Variant::Text(platform::FileUrl(target)), Variant::VariantRef(&store_args)});
      CallMethod(document, "close", {Variant::Bool(true)});
      CallMethod(desktop, "terminate", {});
    }
    platform::objects().UninitializeThread();
    remove(source.c_str());
  }

  static Variant Property(const Variant& manager, const std::string& name, Variant value) {
    Variant property;
    CallMethod(manager, "Bridge_GetStruct", {Variant::Text("com.sun.star.beans.PropertyValue")},
               &property);
    std::string name_copy = name;
    PutProperty(property, "Name", Variant::TextRef(&name_copy));
    PutProperty(property, "Value", Variant::VariantRef(&value));
    return property;
  }

  /// Runs mk as the unprivileged user nobody, to whom the settings, the
  /// temporary folder and the fixtures are opened: root reads and writes
  /// every file whatever its mode.
  ChildResult RunMkAsNobody(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> env = {}) {
    AsNobody(&args, &env);
    return RunMk(args, "/usr/bin/setpriv", std::move(env));
  }

  /// The same, for a run that may end with any exit code.
  ChildResult StartMkAsNobody(std::vector<std::string> args) {
    std::vector<std::pair<std::string, std::string>> env;
    AsNobody(&args, &env);
    return StartMk(args, "/usr/bin/setpriv", std::move(env))->Wait();
  }

 private:
  void AsNobody(std::vector<std::string>* args,
                std::vector<std::pair<std::string, std::string>>* env) {
    for (const std::string& folder :
         {settings_dir_.path(), settings_dir_ / "MorvikMaker", work_dir_, dir_.path()}) {
      chmod(folder.c_str(), 0755);
    }
    chmod((settings_dir_ / "MorvikMaker/mk.ini").c_str(), 0644);
    chmod(temp_dir_.c_str(), 0777);
    // The office's libraries keep caches in the home folder.
    const std::string home = settings_dir_ / "home";
    if (!PathExists(home)) settings_dir_.MakeFolder("home");
    chmod(home.c_str(), 0777);
    args->insert(args->begin(),
                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", BuiltMkPath()});
    env->emplace_back("HOME", home);
  }
};

TEST_F(OfficeSourcesTest, SourcesThatAreNotWhatTheirNamesSayFailWithTheirCause) {
  const std::string report = ReadFileBytes(std::string(MK_SAMPLES_DIR) + "/Report.docx");
  const struct {
    const char* name;
    std::string content;
    const char* cause;  // null: converts
  } kCases[] = {
      {"empty.docx", "", kEmpty},
      {"empty.xlsx", "", kEmpty},
      {"empty.pptx", "", kEmpty},
      {"empty.odt", "", kEmpty},
      {"empty.doc", "", kEmpty},
      {"empty.xls", "", kEmpty},
      {"empty.png", "", kEmpty},
      {"random.ppt", RandomBytes(6000), kDamaged},
      {"random.doc", RandomBytes(6000), kDamaged},
      {"random.xls", RandomBytes(6000), kDamaged},
      {"truncated.docx", report.substr(0, report.size() * 6 / 10), kDamaged},
      {"text.odt", "Only a line of text\n", kDamaged},
      {"empty.txt", "", nullptr},
      {"blank.csv", "", nullptr},
      {"sheet.docx", ReadFileBytes(std::string(MK_SAMPLES_DIR) + "/Budget.xlsx"), nullptr},
  };
  const std::string in = dir_.MakeFolder("in");
  for (const auto& c : kCases) dir_.WriteFile(std::string("in/") + c.name, c.content);
  const std::vector<std::string> sources = FolderEntries(in);

  ChildResult result = RunMk({in + "/*.*"});

  std::string expected = Header();
  std::vector<std::string> pdfs;
  for (const std::string& name : sources) {
    for (const auto& c : kCases) {
      if (name != c.name) continue;
      if (c.cause) {
        expected += Failed(in + "/" + name, c.cause) + "\r\n";
      } else {
        expected += Done(in + "/" + name);
        pdfs.push_back(name.substr(0, name.rfind('.')) + ".pdf");
      }
    }
  }
  EXPECT_EQ(result.out, expected);
  std::sort(pdfs.begin(), pdfs.end());
  std::vector<std::string> written = Pdfs(in);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, pdfs) << "a PDF for each document that converts, and for no other";
  EXPECT_NE(PdfText(in + "/sheet.pdf").find("Budget sheet"), std::string::npos);
}

TEST_F(OfficeSourcesTest, APasswordProtectedDocumentFailsAtOnce) {
  const std::string in = dir_.MakeFolder("in");
  const std::string locked = in + "/locked.odt";
  SaveWithPassword("Notes.odt", locked, "writer8");
  ASSERT_TRUE(PathExists(locked));

  auto start = std::chrono::steady_clock::now();
  ChildResult result = RunMk({locked});

  EXPECT_EQ(result.out, Header() + Failed(locked, kPassword));
  EXPECT_EQ(FolderEntries(in), std::vector<std::string>{"locked.odt"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120))
      << "nothing waits for a password";
}

TEST_F(OfficeSourcesTest, AnUnprivilegedUserConvertsReadOnlySourcesAndIsToldOfUnreadableOnes) {
  const std::string in = dir_.MakeFolder("in");
  const std::string out = dir_.MakeFolder("out");
  const std::string read_only = CopySample("Report.docx", in, "read-only \xC3\xA4.docx");
  const std::string unreadable = CopySample("Notes.odt", in, "unreadable.odt");
  chmod(read_only.c_str(), 0444);
  chmod(unreadable.c_str(), 0600);  // the owner, root, alone may read it
  chmod(in.c_str(), 0555);          // a folder the user may not write either
  chmod(out.c_str(), 0777);
  const std::vector<std::string> sources = FolderEntries(in);
  // The claim files of killed runs: the user's own is swept, root's cannot
  // be and is left alone.
  const std::string own_claim = dir_.WriteFile("out/.killed.pdf.mk-claim", "");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(chown(own_claim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  chmod(dir_.WriteFile("out/.root.pdf.mk-claim", "").c_str(), 0600);

  // With no locale, as cron and services run.
  ChildResult result =
      RunMkAsNobody({in + "/*.*", out}, {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}});

  std::string expected = Header({"Destination for PDFs: " + out + "/"});
  for (const std::string& name : sources) {
    expected += name == "unreadable.odt" ? Failed(in + "/" + name, kUnreadable) + "\r\n"
                                         : Done(in + "/" + name);
  }
  EXPECT_EQ(result.out, expected);
  std::vector<std::string> written = FolderEntries(out);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{".root.pdf.mk-claim", "read-only \xC3\xA4.pdf"}));
  EXPECT_NE(PdfText(out + "/read-only \xC3\xA4.pdf").find("Report second page"), std::string::npos);
  chmod(in.c_str(), 0755);
}

TEST_F(OfficeSourcesTest, AnUnprivilegedUserIsToldOfWhatItMayNotWriteAndKeepsItsRecord) {
  const std::string in = dir_.MakeFolder("in");
  CopySample("Report.docx", in);
  CopySample("Notes.odt", in);
  const std::string records = dir_.MakeFolder("records");
  chmod(records.c_str(), 0777);
  const std::string closed = dir_.MakeFolder("closed");  // root's alone
  chmod(closed.c_str(), 0755);
  const std::string report = records + "/run.jsonl";

  // Two engines convert; neither PDF may take its place in root's folder.
  SetSettings("[MORVIK_SETTINGS]\nActivateTimeout=False\nEngines=2\n");
  ChildResult result =
      StartMkAsNobody({"--report=" + report, "--exit-status", in + "/*.*", closed});

  EXPECT_EQ(result.exit_code, 2) << result.err;
  std::string expected = Header({"Destination for PDFs: " + closed + "/"});
  for (const std::string& name : FolderEntries(in)) {
    const std::string pdf = closed + "/" + name.substr(0, name.find('.')) + ".pdf";
    expected += "Convert " + in + "/" + name + " to PDF...failed.\r\nError: The PDF file " + pdf +
                " could not be put in its place: Permission denied.\r\n\r\n";
  }
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(FolderEntries(closed), std::vector<std::string>{});
  const std::string record = ReadFileBytes(report);
  EXPECT_NE(record.find("\"cause\":\"not-placed\""), std::string::npos) << record;
  EXPECT_NE(record.find("\"failed\":2"), std::string::npos) << record;
  EXPECT_TRUE(FolderEntries(temp_dir_).empty()) << "a PDF on its way was left";

  // A record that the user may not create stops the run before it begins.
  result = StartMkAsNobody({"--report=" + closed + "/run.jsonl", in + "/*.*", records});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "mk: The report file " + closed +
                            "/run.jsonl cannot be created: no permission to write it.\r\n");
}

/// A loopback HTTP server that counts the connections it is asked for and
/// answers none of them.
class LoopbackServer {
 public:
  LoopbackServer() {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(socket_, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd wait{socket_, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        int client = accept(socket_, nullptr, nullptr);
        if (client >= 0) {
          ++requests_;
          close(client);
        }
      }
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(socket_);
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  int requests() const { return requests_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST_F(OfficeSourcesTest, LinkedResourcesAreNeverFetched) {
  LoopbackServer server;
  const std::string in = dir_.MakeFolder("in");
  dir_.WriteFile("in/page.html",
                 "<html><head><link rel=\"stylesheet\" href=\"" + server.Url("style.css") +
                     "\"></head><body style=\"background: url(" + server.Url("back.png") +
                     ")\"><p>Linked page text</p><img src=\"" + server.Url("image.png") +
                     "\"></body></html>\n");
  dir_.WriteFile(
      "in/linked.xml",  // flat XML, which the office tells by its content
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
      " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\""
      " office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body>"
      "<office:text><text:p>Linked text<draw:frame svg:width=\"2cm\" svg:height=\"2cm\">"
      "<draw:image xlink:href=\"" +
          server.Url("odf.png") +
          "\" xlink:type=\"simple\" xlink:show=\"embed\"/></draw:frame></text:p>"
          "</office:text></office:body></office:document>\n");
  const std::vector<std::string> sources = FolderEntries(in);

  ChildResult result = RunMk({in + "/*.*"});

  std::string expected = Header();
  for (const std::string& name : sources) expected += Done(in + "/" + name);
  EXPECT_EQ(result.out, expected);
  EXPECT_NE(PdfText(in + "/page.pdf").find("Linked page text"), std::string::npos);
  EXPECT_EQ(server.requests(), 0) << "the engine reached out for a linked resource";
}

}  // namespace
}  // namespace mk::testing

namespace mk::testing {
namespace {

TEST_F(OfficeSourcesTest, ThePdfIsMovedIntoPlaceWholeFromTheEnginesFolder) {
  // The engines' folders on this file system, and on another one, where the
  // PDF is copied under a hidden name first.
  std::string other = "/dev/shm/mk-test-XXXXXX";
  const bool have_other = mkdtemp(other.data()) != nullptr;
  const std::string here = temp_dir_;
  const struct {
    const char* what;
    std::string temp;
  } kCases[] = {{"same file system", here}, {"another file system", have_other ? other : ""}};
  const std::string source = CopySample("Report.docx", dir_.path());
  const std::string out = dir_.MakeFolder("out");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.temp.empty()) continue;
    temp_dir_ = c.temp;
    dir_.WriteFile("out/Report.pdf", "an old PDF");

    ChildResult result = RunMk({source, out, "false", "true"});

    EXPECT_EQ(result.out,
              Header({"Destination for PDFs: " + out + "/", "Convert recursive is set to: false",
                      "Overwrite existing PDF-Files: true"}) +
                  Done(source));
    EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"Report.pdf"})
        << "nothing of the office's or of the move is left beside the PDF";
    EXPECT_EQ(PdfPages(out + "/Report.pdf"), 2);
  }
  temp_dir_ = here;
  if (have_other) rmdir(other.c_str());
}

}  // namespace
}  // namespace mk::testing

namespace mk::testing {
namespace {

/// Basic code that writes "ran" to the file flag, as a function that gives
/// 7, in the form a flat XML document embeds it.
std::string FlagCode(const std::string& flag) {
  return "Function Ran() As Integer\nDim n As Integer\nn = FreeFile\nOpen &quot;" + flag +
         "&quot; For Output As #n\nPrint #n, &quot;ran&quot;\nClose #n\nRan = 7\nEnd Function\n";
}

/// A document in flat XML, which the office tells by its content, of the
/// given kind, with FlagCode in its own Basic library, then scripts and body.
std::string FlatDocumentWithCode(const std::string& kind, const std::string& flag,
                                 const std::string& scripts, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
         " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
         " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\""
         " xmlns:ooo=\"http://openoffice.org/2004/office\""
         " xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\""
         " office:mimetype=\"application/vnd.oasis.opendocument." +
         kind +
         "\"><office:scripts><office:script script:language=\"ooo:Basic\"><ooo:libraries>"
         "<ooo:library-embedded ooo:name=\"Standard\"><ooo:module ooo:name=\"Module1\">"
         "<ooo:source-code>" +
         FlagCode(flag) +
         "</ooo:source-code></ooo:module></ooo:library-embedded></ooo:libraries>"
         "</office:script>" +
         scripts + "</office:scripts><office:body>" + body + "</office:body></office:document>\n";
}

/// A text document whose Basic code is bound to the events of its load,
/// view and unload. The office fires none of them on a hidden load, walls
/// or not (see WithBothWallsLoweredASpreadsheetRunsItsOwnCode).
std::string TextWithEventMacros(const std::string& flag) {
  std::string listeners;
  for (const char* event : {"dom:load", "office:view-created", "office:prepare-unload",
                            "dom:unload", "office:layout-finished"}) {
    listeners += std::string("<script:event-listener script:language=\"ooo:script\" ") +
                 "script:event-name=\"" + event +
                 "\" xlink:href=\"vnd.sun.star.script:Standard.Module1.Ran?language=Basic&amp;"
                 "location=document\" xlink:type=\"simple\"/>";
  }
  return FlatDocumentWithCode(
      "text", flag, "<office:event-listeners>" + listeners + "</office:event-listeners>",
      "<office:text><text:p>Macro document text</text:p></office:text>");
}

/// A spreadsheet whose cell calls the document's own Basic function: the
/// office calls it when it computes the cell, which it does for the PDF.
std::string SpreadsheetWithMacroCell(const std::string& flag) {
  return FlatDocumentWithCode(
      "spreadsheet", flag, "",
      "<office:spreadsheet><table:table table:name=\"Sheet\"><table:table-row>"
      "<table:table-cell table:formula=\"of:=RAN()\"/>"
      "<table:table-cell office:value-type=\"string\"><text:p>Macro document text</text:p>"
      "</table:table-cell></table:table-row></table:table></office:spreadsheet>");
}

TEST_F(OfficeSourcesTest, NoMacroOfADocumentRuns) {
  const struct {
    const char* name;
    std::string (*make)(const std::string& flag);
  } kDocuments[] = {
      {"events", TextWithEventMacros},
      {"cell", SpreadsheetWithMacroCell},
  };
  for (const auto& document : kDocuments) {
    SCOPED_TRACE(document.name);
    const std::string flag = dir_ / (std::string(document.name) + "-macro-ran");
    const std::string source =
        dir_.WriteFile(std::string(document.name) + ".xml", document.make(flag));

    ChildResult result = RunMk({source});

    EXPECT_EQ(result.out, Header() + Done(source));
    const std::string pdf = dir_ / (std::string(document.name) + ".pdf");
    EXPECT_NE(PdfText(pdf).find("Macro document text"), std::string::npos);
    EXPECT_FALSE(PathExists(flag)) << "a macro of the document ran";
  }
}

// The control of the test above: the same spreadsheet with both walls
// lowered (the load's macro mode and the profile's macro settings, through
// the test engine program) runs its own code. So the document is a real
// threat, and only the walls keep its code from running. The text document
// has no such control: this office fires no event of a hidden load.
TEST_F(OfficeSourcesTest, WithBothWallsLoweredASpreadsheetRunsItsOwnCode) {
  const std::string flag = dir_ / "cell-macro-ran";
  const std::string source = dir_.WriteFile("cell.xml", SpreadsheetWithMacroCell(flag));

  ChildResult result =
      RunMk({source}, MK_ENGINE_SEAM_EXE_PATH, {{"MK_TEST_ALLOW_DOCUMENT_MACROS", "1"}});

  EXPECT_EQ(result.out, Header() + Done(source));
  EXPECT_TRUE(PathExists(flag)) << "the document's code did not run";
  EXPECT_NE(PdfText(dir_ / "cell.pdf").find("7"), std::string::npos);
}

}  // namespace
}  // namespace mk::testing

namespace mk::testing {
namespace {

/// True when a file that the office writes for a PDF named pdf (the PDF
/// itself, or its temporary lu*.tmp) shows anywhere below folder.
bool OfficeWritesIn(const std::string& folder, const std::string& pdf) {
  for (const auto& name : FolderEntries(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && OfficeWritesIn(path, pdf)) return true;
    if (name == pdf || (name.rfind("lu", 0) == 0 && name.size() > 4 &&
                        name.compare(name.size() - 4, 4, ".tmp") == 0)) {
      return true;
    }
  }
  return false;
}

TEST_F(OfficeSourcesTest, AnEngineKilledAtAnyMomentLeavesNothingPartialInTheDestination) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "A line of a long text that takes the office a while.\n";
  const std::string source = dir_.WriteFile("long.txt", big);
  const std::string out = dir_.MakeFolder("out");
  // Killed once the office begins to write, and some moments later.
  for (int delay_ms : {0, 20, 100, 300, 1000}) {
    SCOPED_TRACE(delay_ms);
    ChildOptions options;
    options.args = {source, out, "false", "true"};
    options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
    options.working_dir = work_dir_;
    auto child = Child::Start(BuiltMkPath(), options);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!OfficeWritesIn(out, "long.pdf") && !OfficeWritesIn(temp_dir_, "long.pdf") &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    for (pid_t pid : EngineProcesses(child->pid())) kill(pid, SIGKILL);
    ChildResult result = child->Wait();

    const std::vector<std::string> left = FolderEntries(out);
    if (result.out.find("...done.") != std::string::npos) {
      EXPECT_EQ(left, std::vector<std::string>{"long.pdf"});
      EXPECT_GT(PdfPages(out + "/long.pdf"), 100);
    } else {
      EXPECT_EQ(left, std::vector<std::string>{}) << result.out;
    }
    for (const auto& name : left) remove((out + "/" + name).c_str());
  }
}

/// A document whose PDF could not be given its name, as printed.
std::string NotPlaced(const std::string& source, const std::string& pdf,
                      const std::string& reason) {
  return "Convert " + source + " to PDF...failed.\r\nError: The PDF file " + pdf +
         " could not be put in its place: " + reason + ".\r\n";
}

// A stem of 249 bytes: the document's name and its PDF's fit the file
// system, a claim file beside the PDF would not, nor would a numbered name.
TEST_F(OfficeSourcesTest, APdfNameThatFitsIsClaimedAndOneThatCannotFitFailsAtOnce) {
  const std::string in = dir_.MakeFolder("in");
  const std::string free_stem(249, 'a'), taken_stem(249, 'b');
  const std::string free_source = CopySample("Notes.odt", in, free_stem + ".odt");
  const std::string taken_source = CopySample("Notes.odt", in, taken_stem + ".odt");
  CopySample("Report.docx", in);
  const struct {
    const char* name;
    std::string source;  ///< empty for the batch of every file in in
    const char* engines;
  } kCases[] = {
      {"single file, free name", free_source, "1"},
      {"single file, taken name", taken_source, "1"},
      {"batch, one engine", "", "1"},
      {"batch, two engines", "", "2"},
  };
  int folder = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettings(Settings(std::string("ActivateTimeout=False\nEngines=") + c.engines + "\n"));
    const std::string out = dir_.MakeFolder("out" + std::to_string(++folder));
    dir_.WriteFile("out" + std::to_string(folder) + "/" + taken_stem + ".pdf", "taken");
    const std::string report = dir_ / ("run" + std::to_string(folder) + ".jsonl");
    const bool batch = c.source.empty();

    ChildResult result = RunMk({"--report=" + report, batch ? in + "/*.*" : c.source, out});

    std::string expected = Header({"Destination for PDFs: " + out + "/"});
    for (const std::string& name : batch ? FolderEntries(in) : std::vector<std::string>{""}) {
      const std::string source = batch ? in + "/" + name : c.source;
      expected += source == taken_source
                      ? NotPlaced(source, out + "/" + taken_stem + " (1).pdf", "File name too long")
                      : Done(source);
      if (batch && source == taken_source) expected += "\r\n";
    }
    EXPECT_EQ(result.out, expected);
    std::vector<std::string> pdfs = FolderEntries(out);
    std::sort(pdfs.begin(), pdfs.end());
    std::vector<std::string> placed = {taken_stem + ".pdf"};
    if (batch) placed = {"Report.pdf", free_stem + ".pdf", taken_stem + ".pdf"};
    if (c.source == free_source) placed = {free_stem + ".pdf", taken_stem + ".pdf"};
    EXPECT_EQ(pdfs, placed) << "no claim file is left, and the taken PDF is kept";
    EXPECT_EQ(ReadFileBytes(out + "/" + taken_stem + ".pdf"), "taken");
    const std::string record = ReadFileBytes(report);
    EXPECT_EQ(record.find("\"cause\":\"not-placed\"") != std::string::npos, c.source != free_source)
        << record;
  }
}

TEST_F(OfficeSourcesTest, ADestinationTheUserMayNotSearchFailsEachDocumentAtOnce) {
  const std::string in = dir_.MakeFolder("in");
  const std::string source = CopySample("Notes.odt", in);
  CopySample("Report.docx", in);
  const std::string closed = dir_.MakeFolder("closed");
  chmod(closed.c_str(), 0766);  // others may list it and write it, but not search it
  const struct {
    const char* name;
    std::string source;
    const char* engines;
  } kCases[] = {
      {"single file", source, "1"},
      {"batch, one engine", in + "/*.*", "1"},
      {"batch, two engines", in + "/*.*", "2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSettings(Settings(std::string("ActivateTimeout=False\nEngines=") + c.engines + "\n"));

    ChildResult result = RunMkAsNobody({c.source, closed});

    std::string expected = Header({"Destination for PDFs: " + closed + "/"});
    const bool batch = c.source != source;
    for (const std::string& name :
         batch ? FolderEntries(in) : std::vector<std::string>{"Notes.odt"}) {
      expected += NotPlaced(in + "/" + name, closed + "/" + name.substr(0, name.find('.')) + ".pdf",
                            "Permission denied");
      if (batch) expected += "\r\n";
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(FolderEntries(closed), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace mk::testing
